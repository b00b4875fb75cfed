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

}  // namespace

void ReadLt(TSpectrum& spectrum, std::string_view bytes) {
    std::vector<std::string> header;
    std::string oldTitle;
    const char* const text = bytes.data();
    const std::size_t size = bytes.size();
    // The position after the line end at or after i: a carriage return, a carriage return
    // with line feed, or a line feed alone ends a line.
    auto nextLine = [&](std::size_t i) {
        while (i < size && CharClass(text[i]) != LineEnd) ++i;
        if (i < size && text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') return i + 2;
        return i < size ? i + 1 : size;
    };
    auto lineText = [&](std::size_t start) {
        std::size_t end = start;
        while (end < size && CharClass(text[end]) != LineEnd) ++end;
        return std::string(text + start, end - start);
    };
    // The field from i on; whole numbers of at most 15 digits, the usual counts, are
    // converted on the way, everything else by the field grammar.
    struct Field {
        std::size_t end;
        bool number;
        double value;
    };
    auto readField = [&](std::size_t i) {
        const std::size_t start = i;
        const bool negative = text[i] == '-';
        if (text[i] == '-' || text[i] == '+') ++i;
        const std::size_t digits = i;
        std::uint64_t whole = 0;
        while (i < size && text[i] >= '0' && text[i] <= '9') {
            whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
            ++i;
        }
        Field f{i, false, 0.0};
        if ((i == size || CharClass(text[i]) != Other) && i > digits && i - digits <= 15) {
            f.number = true;
            f.value = static_cast<double>(whole);
            if (negative && whole != 0) f.value = -f.value;
            return f;
        }
        while (i < size && CharClass(text[i]) == Other) ++i;
        f.end = i;
        f.number = ReadTextValue(std::string_view(text + start, i - start), f.value);
        return f;
    };
    auto skipDelimiters = [&](std::size_t i) {
        while (i < size && CharClass(text[i]) == Delimiter) ++i;
        return i;
    };
    auto atLineEnd = [&](std::size_t i) { return i == size || CharClass(text[i]) == LineEnd; };

    std::vector<double> values;
    try {
        // At most one value per two bytes: reserving that never reallocates, and pages that
        // are not written are never touched.
        values.reserve(size / 2 + 2);
        values.push_back(0.0);  // element 0 is not a channel
        std::size_t pos = 0;
        while (pos < size) {
            const std::size_t lineStart = pos;
            std::size_t i = skipDelimiters(pos);
            if (atLineEnd(i)) {  // no field
                pos = nextLine(i);
                continue;
            }
            Field field = readField(i);
            i = skipDelimiters(field.end);
            if (atLineEnd(i) && header.size() < 3) {
                if (field.number)
                    header.push_back(FormatGeneral15(field.value));
                else
                    oldTitle = lineText(lineStart);
                pos = nextLine(i);
                continue;
            }
            for (;;) {
                if (!field.number) {
                    oldTitle = lineText(lineStart);
                    break;
                }
                values.push_back(field.value);
                if (atLineEnd(i)) break;
                field = readField(i);
                i = skipDelimiters(field.end);
            }
            pos = nextLine(i);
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
    spectrum.FMeasurement = std::move(m);
}

}  // namespace corvalen
