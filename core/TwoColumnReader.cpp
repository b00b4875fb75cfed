// Two-column spectrum text: lines of a channel number and its count, the channel rising by 1
// from line to line, behind up to 5 lines of column names or a title and any number of "#"
// lines. Lines before the counts may state the channel width, the total counts and the start.
#include <cmath>
#include <vector>

#include "Statistics.h"

#include <optional>
#include <string>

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
// Lines of a channel rising by 1 that make a file two-column text even when a line after them
// breaks the rule (the reader then refuses it by that line).
constexpr int MinRisingLines = 3;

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

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// A key as it is compared: lower case, "-" and "_" as blanks, blanks single, none at the ends.
std::string NormalKey(std::string_view key) {
    std::string normal;
    for (char c : Lower(key)) {
        if (c == '-' || c == '_' || c == '\t') c = ' ';
        if (c == ' ' && (normal.empty() || normal.back() == ' ')) continue;
        normal += c;
    }
    while (!normal.empty() && normal.back() == ' ') normal.pop_back();
    return normal;
}

// "YYYY-MM-DD HH:MM[:SS]" (also with "T", or "/" in the date), "DD.MM.YYYY HH:MM[:SS]" or
// "MM/DD/YYYY HH:MM[:SS]" as ISO 8601 text; "" when the text is none of these.
std::string IsoFromDateTime(std::string_view text) {
    text = Trimmed(text);
    if (text.size() != 16 && text.size() != 19) return reader::IsoFromUsDateTime(text);
    const auto time = [&](int& hour, int& minute, int& second) {
        hour = reader::Digits(text, 11, 2);
        minute = reader::Digits(text, 14, 2);
        second = text.size() == 19 ? reader::Digits(text, 17, 2) : 0;
        return text[13] == ':' && (text.size() == 16 || text[16] == ':') && hour >= 0 && minute >= 0 &&
               second >= 0;
    };
    int hour = 0, minute = 0, second = 0;
    if ((text[4] == '-' || text[4] == '/') && text[7] == text[4] && (text[10] == ' ' || text[10] == 'T')) {
        const int year = reader::Digits(text, 0, 4), month = reader::Digits(text, 5, 2), day = reader::Digits(text, 8, 2);
        if (year < 0 || month < 0 || day < 0 || !time(hour, minute, second)) return "";
        return reader::IsoDateTime(year, month, day, hour, minute, second);
    }
    if (text[2] == '.' && text[5] == '.' && text[10] == ' ') {
        const int day = reader::Digits(text, 0, 2), month = reader::Digits(text, 3, 2), year = reader::Digits(text, 6, 4);
        if (year < 0 || month < 0 || day < 0 || !time(hour, minute, second)) return "";
        return reader::IsoDateTime(year, month, day, hour, minute, second);
    }
    return reader::IsoFromUsDateTime(text);
}

// A channel width with its unit ("5.0000ps", "0.005 ns", "5 ps/channel") in ns; nothing for a
// text of another form or a width that is not above zero.
std::optional<double> WidthInNs(std::string_view text) {
    text = Trimmed(text);
    std::size_t end = 0;
    while (end < text.size() && (std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos)) {
        // "e" starts no unit we read, but may start an exponent.
        ++end;
    }
    double value = 0.0;
    if (end == 0 || !ParseNumberField(text.substr(0, end), value) || !(value > 0.0)) return std::nullopt;
    const std::string unit = NormalKey(text.substr(end));
    for (const char* per : {"", "/ch", "/channel", " per channel"}) {
        if (unit == std::string("ps") + per) return value / 1000.0;
        if (unit == std::string("ns") + per) return value;
    }
    return std::nullopt;
}

// What the lines before the counts state: the channel width, the total counts and the start.
struct THeaderFacts {
    std::optional<double> FCalibration;
    std::optional<double> FTotal;
    std::size_t FTotalLine = 0;
    std::string FStart;

    void Take(std::string_view line, std::size_t number) {
        std::string_view t = Trimmed(line);
        while (!t.empty() && t.front() == '#') t.remove_prefix(1);
        t = Trimmed(t);
        if (FStart.empty()) {
            FStart = IsoFromDateTime(t);
            if (!FStart.empty()) return;
        }
        const std::size_t colon = t.find_first_of(":=");
        if (colon == std::string_view::npos) return;
        const std::string key = NormalKey(t.substr(0, colon));
        const std::string_view value = Trimmed(t.substr(colon + 1));
        if (key == "channel resolution" || key == "channel width" || key == "time per channel") {
            if (!FCalibration) FCalibration = WidthInNs(value);
            return;
        }
        if (key == "total counts" || key == "total count") {
            double total = 0.0;
            if (!FTotal && ParseNumberField(value, total)) {
                FTotal = total;
                FTotalLine = number;
            }
            return;
        }
        if (FStart.empty() && (key.find("date") != std::string::npos || key.find("time") != std::string::npos ||
                               key.find("start") != std::string::npos))
            FStart = IsoFromDateTime(value);
    }
};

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
            } else if (t.front() == '#') {
                // Comment lines of any number.
            } else if (names < MaxNameLines && NameLine(t)) {
                ++names;
            } else {
                return false;
            }
            continue;
        }
        if (!isData || channel != previous + 1) return data >= MinRisingLines;
        previous = channel;
        if (++data >= MinDataLines) return true;
    }
    return false;
}

void ReadTwoColumn(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName) {
    std::string title;
    bool titled = false;
    std::vector<double> values;
    THeaderFacts facts;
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
                    facts.Take(line, lines.Number());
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

    TVect data(std::move(values));
    TMeasurement m;
    m.FFormat = TFormat::TwoColumn;
    m.FInputCalibration = facts.FCalibration;
    m.FStart = facts.FStart;
    if (facts.FTotal) {
        const double read = TotalCounts(data);
        if (std::fabs(read - *facts.FTotal) > std::max(0.5, 1e-12 * std::fabs(read))) {
            const std::string name(NoteFileName(fileName));
            m.FReadNotes.push_back((name.empty() ? "" : name + ": ") + "line " +
                                   std::to_string(facts.FTotalLine) + " says " +
                                   FormatGeneral15(*facts.FTotal) +
                                   " total counts, but the counts read add up to " + FormatGeneral15(read));
        }
    }
    spectrum.FData = std::move(data);
    spectrum.FHeader.clear();
    spectrum.FOldTitle = std::move(title);
    spectrum.FMeasurement = std::move(m);
}

}  // namespace corvalen
