// Two-column spectrum text: lines of a channel number and its count, the channel rising by 1
// from line to line, behind up to 5 lines of column names or a title.
#include <vector>

#include "Numbers.h"
#include "ReaderSupport.h"
#include "Readers.h"
#include "TSpectrum.h"

namespace corvalen {

namespace {

using reader::TLineReader;
using reader::Trimmed;

constexpr std::string_view Kind = "Two-column file";
constexpr int MaxNameLines = 5;
constexpr int MinDataLines = 16;

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// The fields of a line between separators; at most `max` + 1 of them are looked for.
std::size_t Fields(std::string_view t, std::string_view* fields, std::size_t max) {
    std::size_t n = 0, i = 0;
    while (i < t.size() && n <= max) {
        while (i < t.size() && IsSeparator(t[i])) ++i;
        const std::size_t start = i;
        while (i < t.size() && !IsSeparator(t[i])) ++i;
        if (i > start) {
            if (n < max) fields[n] = t.substr(start, i - start);
            ++n;
        }
    }
    return n;
}

// A data line: exactly a whole channel number and a count.
bool DataLine(std::string_view t, std::int64_t& channel, double& count) {
    std::string_view f[2];
    return Fields(t, f, 2) == 2 && reader::ParseIndex(f[0], channel) && ReadTextValue(f[1], count);
}

// A line of names: at least one of its fields is no number.
bool NameLine(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && IsSeparator(t[i])) ++i;
        const std::size_t start = i;
        while (i < t.size() && !IsSeparator(t[i])) ++i;
        double value = 0;
        if (i > start && !ParseNumberField(t.substr(start, i - start), value)) return true;
    }
    return false;
}

}  // namespace

bool IsTwoColumn(std::string_view bytes) {
    TLineReader lines(bytes);
    std::string_view line;
    int names = 0, data = 0;
    std::int64_t previous = 0;
    while (lines.Next(line)) {
        const std::string_view t = Trimmed(line);
        if (t.empty()) continue;
        std::int64_t channel = 0;
        double count = 0;
        const bool isData = DataLine(t, channel, count);
        if (data == 0) {
            if (isData) {
                data = 1;
                previous = channel;
            } else if (names < MaxNameLines && NameLine(t)) {
                ++names;
            } else {
                return false;
            }
            continue;
        }
        if (!isData || channel != previous + 1) return false;
        previous = channel;
        if (++data >= MinDataLines) return true;
    }
    return false;
}

void ReadTwoColumn(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName) {
    std::string title;
    bool titled = false;
    std::vector<double> values;
    reader::ReadGuarded([&] {
        values.reserve(bytes.size() / 4 + 1);
        values.push_back(0.0);
        TLineReader lines(bytes);
        std::string_view line;
        std::int64_t previous = 0;
        while (lines.Next(line)) {
            const std::string_view t = Trimmed(line);
            if (t.empty()) continue;
            std::int64_t channel = 0;
            double count = 0;
            if (!DataLine(t, channel, count)) {
                if (values.size() == 1) {  // a line of names before the data
                    if (!titled) title = std::string(line);
                    titled = true;
                    continue;
                }
                reader::Fail(Kind, fileName, reader::LinePlace(lines.Number()),
                             "\"" + std::string(t) + "\" is not a channel and a count");
            }
            if (values.size() > 1 && channel != previous + 1)
                reader::Fail(Kind, fileName, reader::LinePlace(lines.Number()),
                             "channel " + std::to_string(channel) + " follows channel " +
                                 std::to_string(previous) + "; the channels must rise by 1");
            previous = channel;
            values.push_back(count);
        }
    });
    if (values.size() == 1) reader::Fail(Kind, fileName, "", "no lines of a channel and a count");
    if (values.capacity() > 2 * values.size() + 4096) values.shrink_to_fit();

    spectrum.FData = TVect(std::move(values));
    spectrum.FHeader.clear();
    spectrum.FOldTitle = std::move(title);
    spectrum.FMeasurement = TMeasurement{};
    spectrum.FMeasurement.FFormat = TFormat::TwoColumn;
}

}  // namespace corvalen
