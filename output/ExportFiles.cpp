/*
 * Builds, in memory, the texts and names of the files for other programs, and a CSV table of
 * maxima; nothing here touches the disk. Counts come from a TVect whose channels start at index 1,
 * so index 0 is never read. ExportHeaderLines gives the lines that stand above the text of
 * ExportBody, while PalsfitText makes a whole file from many spectra. Melt and palsfit counts pass
 * through IntegerCountsKeepingTotal and become texts before any layout, because the column width
 * depends on the widest one. Bad numbers throw CorvalenError, so a caller never gets half a text.
 */
#include "output/ExportFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "core/TSpectrum.h"
#include "core/TVect.h"
#include "output/Templates.h"

namespace corvalen {

namespace {

constexpr std::size_t MatlabNameLength = 63;

// A count of a two-column or csv file: the value in the 15-digit general format.
std::string CountText(double value) {
    // Infinity and NaN stop the export here, so neither can appear as a count in a file.
    if (!std::isfinite(value)) throw CorvalenError(msg::InvalidOperation);
    return FormatGeneral15(value);
}

std::string IntegerText(std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot fail. It
    // writes no terminating zero, hence the string is built from the two ends.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

double TotalOf(const TVect& data) {
    double total = 0.0;
    // The check after the loop is enough, since one NaN or infinite channel makes the sum
    // non-finite too; that case is also reported as an overflow.
    for (std::size_t i = 1; i <= ChannelCount(data); ++i) total += data[i];
    if (!std::isfinite(total)) throw CorvalenError(msg::Overflow);
    return total;
}

// value right-aligned in width characters.
void AppendPadded(std::string& text, const std::string& value, std::size_t width) {
    // The sizes are compared before subtracting because the difference is unsigned and would wrap.
    // A value wider than width is neither padded nor cut.
    text.append(width > value.size() ? width - value.size() : 0, ' ');
    text += value;
}

// ASCII only and independent of the locale: the bytes of an accented UTF-8 letter count as no
// letter.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The last dot decides: "a.b.txt" has the stem "a.b", ".txt" an empty one, and a name without a
// dot is all stem.
std::size_t StemEnd(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? fileName.size() : dot;
}

}  // namespace

// Example: 1.5, 2.25 and 3.5 sum to 7.25, so the target is 7. The floors 1, 2 and 3 give 6, and
// the missing unit goes to channel 1, which ties with channel 3 at 0.5. The result is 2, 2, 3 with
// a largest move of 0.5.
TIntegerCounts IntegerCountsKeepingTotal(const TVect& data) {
    const std::size_t n = ChannelCount(data);
    TIntegerCounts result;
    result.FCounts.resize(n);
    std::vector<double> remainders(n);
    double total = 0.0;
    std::int64_t floors = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double v = data[i + 1];
        const double f = std::floor(v);
        // The limits are -2^63 and 2^63, both exact as doubles; the upper one is excluded because
        // it no longer fits. Written as a negation, the test also catches NaN, for which every
        // comparison is false. The cast below would be undefined for such values.
        if (!(f >= -9223372036854775808.0 && f < 9223372036854775808.0))
            throw CorvalenError(msg::InvalidOperation);
        result.FCounts[i] = static_cast<std::int64_t>(f);
        remainders[i] = v - f;
        total += v;
        floors += result.FCounts[i];
    }
    const std::int64_t target = RoundCount(total);
    // The floors lie below the total by less than one a channel.
    const std::int64_t missing = std::clamp<std::int64_t>(target - floors, 0, static_cast<std::int64_t>(n));
    // The total is a floating-point sum and may differ slightly from the exact one; the clamp to
    // 0..n keeps the index into order within bounds.
    if (missing > 0) {
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        // The sort must be stable: order starts ascending, and that alone puts the lower channel
        // first among equal remainders.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
        for (std::int64_t k = 0; k < missing; ++k) ++result.FCounts[order[static_cast<std::size_t>(k)]];
    }
    for (std::size_t i = 0; i < n; ++i)
        result.FLargestMove = std::max(result.FLargestMove,
                                       std::fabs(static_cast<double>(result.FCounts[i]) - data[i + 1]));
    return result;
}

std::optional<double> WrittenCalibration(const TSpectrum& spectrum, const TOutputSettings& settings) {
    std::optional<double> calibration;
    if (settings.FIncludeConstants) {
        try {
            calibration = StrToFloat(settings.FCalibration);
        } catch (const CorvalenError&) {
            // A typed text that is no number only drops the resolution line from the header,
            // whereas CalibrationLine lets the same error through.
            return std::nullopt;
        }
    } else {
        calibration = spectrum.FMeasurement.FInputCalibration;
    }
    // Each channel of a rebinned spectrum covers FBinning original ones: 0.00637 with FBinning 2
    // becomes 0.01274 ns, which the header states as 12.74 ps.
    if (calibration) *calibration *= spectrum.FBinning;
    return calibration;
}

std::string CalibrationLine(const TSpectrum& spectrum, const TOutputSettings& settings) {
    // Without rebinning the text is never parsed, so it keeps its typed digits and cannot throw.
    if (spectrum.FBinning == 1) return settings.FCalibration;
    return FormatGeneral15(StrToFloat(settings.FCalibration) * spectrum.FBinning);
}

std::string ExportTitle(const TSpectrum& spectrum, std::size_t index, std::optional<double> key,
                        const TOutputSettings& settings) {
    // Without a key the old title is used even when the constants are included.
    if (settings.FIncludeConstants && key) return ExpandTitle(spectrum, index, *key, settings);
    return spectrum.FOldTitle;
}

std::vector<std::string> ExportHeaderLines(TWriteAs kind, const TSpectrum& spectrum,
                                           std::size_t index, std::optional<double> key,
                                           const TOutputSettings& settings) {
    std::vector<std::string> lines;
    if (kind != TWriteAs::TwoColumn) return lines;
    const std::string title = ExportTitle(spectrum, index, key, settings);
    if (!title.empty()) lines.push_back("# " + title);
    if (const auto ns = WrittenCalibration(spectrum, settings))
        lines.push_back("# Channel-Resolution: " + FormatGeneral15(*ns * 1000.0) + "ps");
    if (!spectrum.FMeasurement.FStart.empty()) lines.push_back("# Start: " + spectrum.FMeasurement.FStart);
    return lines;
}

std::string ExportBody(TWriteAs kind, const TVect& data, std::optional<double>* largestMove) {
    const std::size_t n = ChannelCount(data);
    std::string text;
    text.reserve(12 * n + 32);
    switch (kind) {
        case TWriteAs::TwoColumn: {
            text = "# Total Counts: " + CountText(TotalOf(data));
            // The line break goes before each row, which leaves none after the last; with no
            // channels only the first line remains.
            for (std::size_t i = 1; i <= n; ++i) {
                text += "\r\n";
                text += IntegerText(static_cast<std::int64_t>(i));
                text += '\t';
                text += CountText(data[i]);
            }
            break;
        }
        case TWriteAs::Csv: {
            text = "channel,counts";
            for (std::size_t i = 1; i <= n; ++i) {
                text += "\r\n";
                text += IntegerText(static_cast<std::int64_t>(i));
                text += ',';
                text += CountText(data[i]);
            }
            break;
        }
        case TWriteAs::Melt: {
            const TIntegerCounts counts = IntegerCountsKeepingTotal(data);
            // Only melt sets largestMove; for the other kinds the caller's value stays as it was.
            if (largestMove) *largestMove = counts.FLargestMove;
            std::vector<std::string> texts;
            texts.reserve(n);
            std::size_t width = 1;
            for (const std::int64_t c : counts.FCounts) {
                texts.push_back(IntegerText(c));
                width = std::max(width, texts.back().size());
            }
            // Counts 7, 120 and 45 give width 3, so the first row gets two blanks and the last
            // one.
            for (std::size_t i = 0; i < n; ++i) {
                if (i > 0) text += "\r\n";
                AppendPadded(text, texts[i], width);
            }
            break;
        }
        case TWriteAs::LT:
        case TWriteAs::Palsfit:
            throw CorvalenError(std::string("no body of its own for ") + WriteAsName(kind));
    }
    return text;
}

std::string PalsfitText(std::span<const TPalsfitEntry> entries, std::optional<double>* largestMove) {
    std::vector<std::vector<std::string>> counts;
    counts.reserve(entries.size());
    std::size_t width = 1;
    double move = 0.0;
    // The first pass converts every spectrum, because one wide count anywhere widens the fields of
    // the whole file. Each FData must point to a vector.
    for (const TPalsfitEntry& e : entries) {
        const TIntegerCounts integers = IntegerCountsKeepingTotal(*e.FData);
        move = std::max(move, integers.FLargestMove);
        std::vector<std::string> texts;
        texts.reserve(integers.FCounts.size());
        for (const std::int64_t c : integers.FCounts) {
            texts.push_back(IntegerText(c));
            width = std::max(width, texts.back().size());
        }
        counts.push_back(std::move(texts));
    }
    if (largestMove) *largestMove = move;
    const std::size_t field = width + 1;  // a blank before the widest count
    std::string text;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        // The previous spectrum already ended its last line, so this second break makes the empty
        // line between two spectra.
        if (e > 0) text += "\r\n";
        text += entries[e].FTitle;
        const std::vector<std::string>& texts = counts[e];
        // A widest count of 5 digits gives a field of 6 and 13 counts a line, 78 characters. The
        // lower bound of 1 keeps the loop step above zero.
        const std::size_t perLine =
            std::max<std::size_t>(1, std::min(PalsfitLineWidth / field, texts.size()));
        for (std::size_t i = 0; i < texts.size(); i += perLine) {
            text += "\r\n";
            for (std::size_t k = i; k < std::min(texts.size(), i + perLine); ++k)
                AppendPadded(text, texts[k], field);
        }
        text += "\r\n";  // the blank line that ends the spectrum
    }
    return text;
}

std::string PalsfitFileName(std::string_view firstName, std::size_t counter) {
    // Counter 0 is treated like 1. Otherwise "run.v2.txt" with counter 3 becomes "run.v2_3.txt".
    if (counter <= 1) return std::string(firstName);
    const std::size_t end = StemEnd(firstName);
    std::string name(firstName.substr(0, end));
    name += "_" + std::to_string(counter);
    name += firstName.substr(end);
    return name;
}

bool IsMatlabStem(std::string_view fileName) {
    const std::string_view stem = fileName.substr(0, StemEnd(fileName));
    if (stem.empty() || stem.size() > MatlabNameLength || !IsLetter(stem[0])) return false;
    return std::all_of(stem.begin(), stem.end(),
                       [](char c) { return IsLetter(c) || IsDigit(c) || c == '_'; });
}

// Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. "2 a.txt" turns into
// "s2_a.txt". Different names can end up equal, as "a-b" and "a b" do.
std::string MatlabFileName(std::string_view fileName) {
    const std::size_t end = StemEnd(fileName);
    std::string stem;
    for (const char c : fileName.substr(0, end)) stem += IsLetter(c) || IsDigit(c) ? c : '_';
    if (stem.empty() || !IsLetter(stem[0])) stem.insert(stem.begin(), 's');
    // The cut comes after the leading "s" is inserted, so the result always passes IsMatlabStem.
    if (stem.size() > MatlabNameLength) stem.resize(MatlabNameLength);
    return stem + std::string(fileName.substr(end));
}

std::string MatlabNameMessage(std::string_view fileName) {
    return "the melt file name '" + std::string(fileName) +
           "' is no MATLAB variable name before its extension (letters, digits and underscores, "
           "starting with a letter, at most 63): name it like '" +
           MatlabFileName(fileName) + "' with the file name format";
}

namespace {

// Inner quotes are doubled: a"b,c is written as "a""b,c". An empty text stays an empty field
// without quotes.
std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string MaximaTableCsv(std::span<const TSpectrum* const> spectra) {
    std::string text = "name,place,maximum,total_counts,count_rate,start,live_time";
    for (std::size_t i = 0; i < spectra.size(); ++i) {
        const TSpectrum& s = *spectra[i];
        const TMeasurement& m = s.FMeasurement;
        const double total = TotalOf(s.FData);
        // A live time of zero or less gives an empty rate, though the live time itself is still
        // written. The commas stay in either case, so every row has seven fields.
        const bool rate = m.FLiveTime && *m.FLiveTime > 0.0;
        text += "\r\n" + CsvField(s.FName) + "," + std::to_string(i + 1) + "," +
                FormatGeneral15(s.FMaxPosition) + "," + FormatGeneral15(total) + "," +
                (rate ? FormatGeneral15(total / *m.FLiveTime) : std::string()) + "," + CsvField(m.FStart) +
                "," + (m.FLiveTime ? FormatGeneral15(*m.FLiveTime) : std::string());
    }
    return text;
}

}  // namespace corvalen
