#pragma once
// What the spectrum readers share: lines as the text reader ends them, trimming, whole-number
// fields, the date texts of the measurement and the error that names the file and the place.
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "CorvalenError.h"

namespace corvalen::reader {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The lines of a text: a carriage return, a carriage return with line feed, or a line feed
// alone ends a line.
class TLineReader {
public:
    explicit TLineReader(std::string_view text) : FText(text) {}
    bool Next(std::string_view& line) {
        if (FPos >= FText.size()) return false;
        std::size_t end = FPos;
        while (end < FText.size() && !IsLineEnd(FText[end])) ++end;
        line = FText.substr(FPos, end - FPos);
        if (end < FText.size() && FText[end] == '\r' && end + 1 < FText.size() && FText[end + 1] == '\n')
            FPos = end + 2;
        else
            FPos = end < FText.size() ? end + 1 : FText.size();
        ++FNumber;
        return true;
    }
    std::size_t Number() const { return FNumber; }  // of the line read last, from 1

private:
    std::string_view FText;
    std::size_t FPos = 0;
    std::size_t FNumber = 0;
};

// ASCII letters compared without their case, every other byte as it is.
inline bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The text after a UTF-8 byte-order mark at its start (the whole text when there is none).
inline std::string_view WithoutByteOrderMark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

// The line without the blanks and tabs at its ends.
inline std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
    return line;
}

// The first line of the text that holds more than blanks and tabs, trimmed; empty when none.
inline std::string_view FirstNonBlankLine(std::string_view text) {
    TLineReader lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        const std::string_view t = Trimmed(line);
        if (!t.empty()) return t;
    }
    return {};
}

// An optional sign and 1 to 12 decimal digits.
inline bool ParseIndex(std::string_view field, std::int64_t& value) {
    std::size_t i = 0;
    const bool negative = !field.empty() && field[0] == '-';
    if (!field.empty() && (field[0] == '-' || field[0] == '+')) ++i;
    if (i == field.size() || field.size() - i > 12) return false;
    value = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        value = value * 10 + (field[i] - '0');
    }
    if (negative) value = -value;
    return true;
}

// Exactly `digits` decimal digits from text[at] on, as a number; -1 when they are not there.
inline int Digits(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// ISO 8601 text of a date and time, or "" when a part is out of its range.
std::string IsoDateTime(int year, int month, int day, int hour, int minute, int second);

// "MM/DD/YYYY HH:MM:SS" (blanks around allowed; the seconds may be missing) as ISO 8601 text;
// "" when the text is not of that form.
std::string IsoFromUsDateTime(std::string_view text);

// Throws the reader error "<file>, <place>: <problem>", the file name in double quotes, or
// "<kind>, <place>: ..." when there is no file name; without a place "<file>: <problem>".
[[noreturn]] void Fail(std::string_view kind, std::string_view fileName, const std::string& place,
                       const std::string& problem);

inline std::string LinePlace(std::size_t line) { return line > 0 ? "line " + std::to_string(line) : ""; }

// Runs read() and turns running out of memory into the reader's message.
template <typename F>
void ReadGuarded(F&& read) {
    try {
        read();
    } catch (const std::bad_alloc&) {
        throw CorvalenError(msg::OutOfMemory);
    } catch (const std::length_error&) {
        throw CorvalenError(msg::OutOfMemory);
    }
}

}  // namespace corvalen::reader
