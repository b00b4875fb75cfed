// LT spectrum text: lines of tab- or blank-separated numbers; a line of one number is a header
// line while there are fewer than three, a line that is not all numbers is the old title (the
// last one wins), every other number is the next channel.
#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "CorvalenError.h"
#include "Numbers.h"
#include "Readers.h"
#include "TSpectrum.h"

namespace corvalen {

namespace {

enum TCharClass : unsigned char { Other, Delimiter, LineEnd };

constexpr auto CharClasses = [] {
    std::array<unsigned char, 256> table{};
    table[' '] = Delimiter;
    table['\t'] = Delimiter;
    table['\r'] = LineEnd;
    table['\n'] = LineEnd;
    return table;
}();

inline unsigned char CharClass(char c) { return CharClasses[static_cast<unsigned char>(c)]; }

// Why a field that is no number deserves a word: it has the form of a number beyond the range
// of doubles, or it is NaN or inf; empty when neither.
const char* NumberLikeReason(std::string_view field) {
    std::size_t i = 0;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    std::string lower;
    for (std::size_t k = i; k < field.size() && k < i + 9; ++k)
        lower += static_cast<char>(field[k] >= 'A' && field[k] <= 'Z' ? field[k] - 'A' + 'a' : field[k]);
    if (field.size() - i <= 8 && (lower == "nan" || lower == "inf" || lower == "infinity"))
        return "not a finite number";
    std::size_t digits = 0;
    while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i, ++digits;
    bool dot = false;
    if (i < field.size() && field[i] == '.') {
        dot = true;
        ++i;
        while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i, ++digits;
    }
    if (digits == 0 && !dot) return "";
    if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
        ++i;
        if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
        while (i < field.size() && field[i] >= '0' && field[i] <= '9') ++i;
    }
    return i == field.size() ? "a number beyond the range of doubles" : "";
}

// The notes of the lines that became the old title for a reason worth telling: the first in
// full, the others counted.
class TTitleNotes {
public:
    void Add(std::size_t line, std::string_view field, bool afterCounts) {
        const char* reason = NumberLikeReason(field);
        if (!afterCounts && *reason == '\0') return;
        if (++FCount > 1) return;
        FFirst = "line " + std::to_string(line) + " ('" + std::string(field) + "') read as the title: ";
        if (*reason != '\0') FFirst += reason;
        if (*reason != '\0' && afterCounts) FFirst += "; ";
        if (afterCounts) FFirst += "a channel may be missing";
    }
    void Into(std::vector<std::string>& notes, std::string_view fileName) const {
        if (FCount == 0) return;
        std::string text = fileName.empty() ? FFirst : std::string(fileName) + ": " + FFirst;
        if (FCount > 1)
            text += " (and " + std::to_string(FCount - 1) + (FCount == 2 ? " more such line)" : " more such lines)");
        notes.push_back(std::move(text));
    }

private:
    std::size_t FCount = 0;
    std::string FFirst;
};

// The end of the field that starts at p (a byte that is neither a delimiter nor a line end,
// before end), and whether it is a number, with its value. Whole numbers of at most 15 digits,
// the usual counts, are converted on the way, everything else by the field grammar. The value
// comes back through plain locals of the caller, so the loop keeps it in registers.
[[gnu::always_inline]] inline const char* ReadField(const char* p, const char* const end, bool& number, double& value) {
    const char* const start = p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* const digits = p;
    std::uint64_t whole = 0;
    while (p != end && static_cast<unsigned char>(*p - '0') <= 9) {
        whole = whole * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    if ((p == end || CharClass(*p) != Other) && p != digits && p - digits <= 15) {
        number = true;
        value = static_cast<double>(whole);
        if (negative && whole != 0) value = -value;
        return p;
    }
    while (p != end && CharClass(*p) == Other) ++p;
    double read = 0.0;
    number = ReadTextValue(std::string_view(start, static_cast<std::size_t>(p - start)), read);
    value = read;
    return p;
}

inline const char* SkipDelimiters(const char* p, const char* const end) {
    while (p != end && CharClass(*p) == Delimiter) ++p;
    return p;
}

// The position after the line end at or after p: a carriage return, a carriage return with
// line feed, or a line feed alone ends a line.
inline const char* NextLine(const char* p, const char* const end) {
    while (p != end && CharClass(*p) != LineEnd) ++p;
    if (p == end) return end;
    if (*p == '\r' && p + 1 != end && p[1] == '\n') return p + 2;
    return p + 1;
}

}  // namespace

void ReadLt(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName) {
    std::vector<std::string> header;
    std::string oldTitle;
    const char* const text = bytes.data();
    const char* const end = text + bytes.size();
    auto lineText = [&](const char* start) {
        const char* stop = start;
        while (stop != end && CharClass(*stop) != LineEnd) ++stop;
        return std::string(start, static_cast<std::size_t>(stop - start));
    };
    auto atLineEnd = [&](const char* p) { return p == end || CharClass(*p) == LineEnd; };

    std::vector<double> values;
    TTitleNotes notes;
    try {
        // At most one value per two bytes: reserving that never reallocates, and pages that
        // are not written are never touched.
        values.reserve(bytes.size() / 2 + 2);
        values.push_back(0.0);  // element 0 is not a channel
        const char* pos = text;
        std::size_t lineNumber = 0;
        while (pos != end) {
            const char* const lineStart = pos;
            ++lineNumber;
            // Counts were read on lines before this one.
            const bool afterCounts = values.size() > 1;
            const char* p = SkipDelimiters(pos, end);
            if (atLineEnd(p)) {  // no field
                pos = NextLine(p, end);
                continue;
            }
            const char* fieldStart = p;
            bool number = false;
            double value = 0.0;
            const char* fieldEnd = ReadField(p, end, number, value);
            p = SkipDelimiters(fieldEnd, end);
            if (atLineEnd(p) && header.size() < 3) {
                if (number) {
                    header.push_back(FormatGeneral15(value));
                } else {
                    oldTitle = lineText(lineStart);
                    notes.Add(lineNumber, std::string_view(fieldStart, static_cast<std::size_t>(fieldEnd - fieldStart)),
                              afterCounts);
                }
                pos = NextLine(p, end);
                continue;
            }
            for (;;) {
                if (!number) {
                    oldTitle = lineText(lineStart);
                    notes.Add(lineNumber, std::string_view(fieldStart, static_cast<std::size_t>(fieldEnd - fieldStart)),
                              afterCounts);
                    break;
                }
                values.push_back(value);
                if (atLineEnd(p)) break;
                fieldStart = p;
                fieldEnd = ReadField(p, end, number, value);
                p = SkipDelimiters(fieldEnd, end);
            }
            pos = NextLine(p, end);
        }
    } catch (const std::bad_alloc&) {
        throw CorvalenError(msg::OutOfMemory);
    } catch (const std::length_error&) {
        throw CorvalenError(msg::OutOfMemory);
    }
    if (values.size() == 1) throw CorvalenError(msg::NoNumbers);
    if (values.capacity() > 4 * values.size() + 4096) values.shrink_to_fit();

    TMeasurement m;
    m.FFormat = TFormat::LT;
    // The three header lines of an LT input are its calibration, key value and FWHM.
    if (header.size() == 3) {
        double value = 0;
        if (ParseNumberField(header[0], value)) m.FInputCalibration = value;
        if (ParseNumberField(header[2], value)) m.FInputFwhm = value;
    }
    spectrum.FData = TVect(std::move(values));
    spectrum.FHeader = std::move(header);
    spectrum.FOldTitle = std::move(oldTitle);
    notes.Into(m.FReadNotes, NoteFileName(fileName));
    spectrum.FMeasurement = std::move(m);
}

}  // namespace corvalen
