// The multichannel-analyser text export: "$NAME:" section lines, each followed by its lines;
// the counts are the lines of $DATA: after its index line "first last".
#include <algorithm>
#include <vector>

#include "Numbers.h"
#include "ReaderSupport.h"
#include "Readers.h"
#include "TSpectrum.h"
#include "Utilities.h"

namespace corvalen {

namespace {

using reader::TLineReader;
using reader::Trimmed;

constexpr std::string_view Kind = "Analyser export";

bool IsSectionLine(std::string_view line) {
    const std::string_view t = Trimmed(line);
    return !t.empty() && t.front() == '$';
}

[[noreturn]] void ExportError(std::string_view fileName, std::size_t line, const std::string& problem) {
    reader::Fail(Kind, fileName, reader::LinePlace(line), problem);
}

// $MEAS_TIM: "live real" in seconds and $DATE_MEA: "MM/DD/YYYY HH:MM:SS", from the line after
// the section line `line`; `next` is the reader just after it and is not moved. A value line
// that is not of its form leaves the values unknown.
void TakeMeasurement(std::string_view line, TLineReader next, TMeasurement& m) {
    const std::string_view t = Trimmed(line);
    const bool date = reader::SameLetters(t, "$DATE_MEA:");
    if (!date && !reader::SameLetters(t, "$MEAS_TIM:")) return;
    std::string_view value;
    if (!next.Next(value) || IsSectionLine(value)) return;
    if (date) {
        m.FStart = reader::IsoFromUsDateTime(value);
        return;
    }
    const std::vector<std::string> times = SplitFields(value, " \t");
    double live = 0, real = 0;
    if (times.size() == 2 && ParseNumberField(times[0], live) && ParseNumberField(times[1], real) &&
        live >= 0 && real >= 0) {
        m.FLiveTime = live;
        m.FRealTime = real;
    }
}

}  // namespace

void ReadSpe(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName) {
    TMeasurement measurement;
    measurement.FFormat = TFormat::Spe;
    TLineReader lines(bytes);
    std::string_view line;
    while (lines.Next(line) && !reader::SameLetters(Trimmed(line), "$SPEC_ID:")) {
    }
    // The sample description: the line after $SPEC_ID:, unless that starts the next section.
    std::string description;
    bool pending = false;  // the line read last is still to be looked at
    if (lines.Next(line)) {
        if (IsSectionLine(line))
            pending = true;
        else
            description = std::string(line);
    }
    bool found = false;
    if (pending) {
        found = reader::SameLetters(Trimmed(line), "$DATA:");
        TakeMeasurement(line, lines, measurement);
    }
    while (!found && lines.Next(line)) {
        found = reader::SameLetters(Trimmed(line), "$DATA:");
        if (!found) TakeMeasurement(line, lines, measurement);
    }
    if (!found) ExportError(fileName, 0, "no $DATA: section");

    const std::size_t dataLine = lines.Number();
    const std::string indexHint = "the line after $DATA: must hold the first and the last channel index, as in \"0 8191\"";
    if (!lines.Next(line)) ExportError(fileName, dataLine, "the $DATA: section ends before its index line; " + indexHint);
    const std::vector<std::string> index = SplitFields(line, " \t");
    std::int64_t first = 0, last = 0;
    if (index.size() != 2 || !reader::ParseIndex(index[0], first) || !reader::ParseIndex(index[1], last) ||
        first < 0 || last < first)
        ExportError(fileName, lines.Number(), "bad index line \"" + std::string(Trimmed(line)) + "\"; " + indexHint);
    const std::int64_t count = last - first + 1;
    const std::string said = "its index line " + std::to_string(first) + " " + std::to_string(last) + " says " +
                             std::to_string(count);

    std::vector<double> values;
    reader::ReadGuarded([&] {
        values.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes.size() / 2))) + 1);
        values.push_back(0.0);
        std::int64_t got = 0;
        bool sectionEnded = false;
        while (lines.Next(line)) {
            if (IsSectionLine(line)) {
                sectionEnded = true;
                break;
            }
            std::size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && reader::IsBlank(line[i])) ++i;
                const std::size_t start = i;
                while (i < line.size() && !reader::IsBlank(line[i])) ++i;
                if (i == start) break;
                const std::string_view field = line.substr(start, i - start);
                double value = 0.0;
                if (!ReadTextValue(field, value))
                    ExportError(fileName, lines.Number(), "\"" + std::string(field) + "\" in the $DATA: section is not a count");
                if (got == count)
                    ExportError(fileName, lines.Number(), "the $DATA: section holds more counts than " + said);
                values.push_back(value);
                ++got;
            }
        }
        if (got < count)
            ExportError(fileName, lines.Number(),
                        std::string(sectionEnded ? "the $DATA: section ends here" : "the file ends here") +
                            " with " + std::to_string(got) + " counts, but " + said);
        // Sections after the counts may still tell the times.
        if (sectionEnded) {
            do {
                TakeMeasurement(line, lines, measurement);
            } while (lines.Next(line));
        }
    });
    spectrum.FOldTitle = std::move(description);
    spectrum.FHeader.clear();
    spectrum.FData = TVect(std::move(values));
    spectrum.FMeasurement = std::move(measurement);
}

}  // namespace corvalen
