/*
 * Tells which kind of spectrum file some bytes hold and passes them to the reader for that kind.
 * The binary test sees the raw bytes first; what fails it is cut down to its text part and judged
 * by content, and since detection and reading go through the same helpers, they agree on the kind.
 * The second half serves the readers: it builds ISO date texts, giving an empty text for bad
 * input, and throws the error that names file and place.
 */
#include <string_view>

#include "ReaderSupport.h"
#include "Readers.h"
#include "TSpectrum.h"

namespace corvalen {

namespace {

// Character 26 ends a text file as its physical end does; a UTF-8 byte-order mark at its start
// is no part of its text.
std::string_view TextPart(std::string_view bytes) {
    // The result is a view into the caller's bytes, not a copy, so those bytes must outlive it.
    const std::size_t eof = bytes.find('\x1a');
    return reader::WithoutByteOrderMark(eof == std::string_view::npos ? bytes : bytes.substr(0, eof));
}

// The tests on the first non-blank line come before the two-column test, and LT takes whatever is
// left, so a text is never refused here.
TFormat TextFormat(std::string_view text) {
    const std::string_view first = reader::FirstNonBlankLine(text);
    if (reader::SameLetters(first, "$SPEC_ID:")) return TFormat::Spe;
    if (first == "<<PMCA SPECTRUM>>") return TFormat::Mca;
    if (IsTwoColumn(text)) return TFormat::TwoColumn;
    return TFormat::LT;
}

}  // namespace

TFormat DetectFormat(std::string_view bytes) {
    // The binary kind is told from the raw bytes, before character 26 could cut them.
    if (IsChn(bytes)) return TFormat::Chn;
    return TextFormat(TextPart(bytes));
}

void ReadByContent(TSpectrum& spectrum, std::string_view bytes, std::string_view fileName) {
    if (IsChn(bytes)) {
        ReadChn(spectrum, bytes, fileName);
        return;
    }
    // The cuts take no line end from before the kept text, so line numbers in a reader's messages
    // match the file.
    const std::string_view text = TextPart(bytes);
    switch (TextFormat(text)) {
        case TFormat::Spe: ReadSpe(spectrum, text, fileName); return;
        case TFormat::Mca: ReadMca(spectrum, text, fileName); return;
        case TFormat::TwoColumn: ReadTwoColumn(spectrum, text, fileName); return;
        default: ReadLt(spectrum, text, fileName); return;
    }
}

namespace reader {

std::string IsoDateTime(int year, int month, int day, int hour, int minute, int second) {
    static constexpr int MonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes MonthDays. February passes with 29 days here and is
    // settled below; second 60 admits a leap second.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > MonthDays[month - 1] ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
        return "";
    // Thus 2000 and 2024 have a 29 February, 1900 does not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return "";
    char text[20];
    // Fills the digits from the right, so 7 in width 2 becomes "07"; the range checks above ensure
    // that each value fits its width.
    auto put = [&](std::size_t at, int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, hour, 2);
    text[13] = ':';
    put(14, minute, 2);
    text[16] = ':';
    put(17, second, 2);
    return std::string(text, 19);
}

std::string IsoFromUsDateTime(std::string_view text) {
    text = Trimmed(text);
    // MM/DD/YYYY HH:MM[:SS]
    if (text.size() != 16 && text.size() != 19) return "";
    // The length check above makes these fixed positions valid.
    if (text[2] != '/' || text[5] != '/' || text[10] != ' ' || text[13] != ':') return "";
    if (text.size() == 19 && text[16] != ':') return "";
    const int second = text.size() == 19 ? Digits(text, 17, 2) : 0;
    const int month = Digits(text, 0, 2), day = Digits(text, 3, 2), year = Digits(text, 6, 4);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
    // Digits gives -1 for a field that is not all digits. "03/07/2021 09:05" passes and becomes
    // "2021-03-07T09:05:00".
    if (month < 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0) return "";
    return IsoDateTime(year, month, day, hour, minute, second);
}

void Fail(std::string_view kind, std::string_view fileName, const std::string& place,
          const std::string& problem) {
    std::string text = fileName.empty() ? std::string(kind) : "\"" + std::string(fileName) + "\"";
    if (!place.empty()) text += ", " + place;
    std::size_t line = 0;
    if (place.rfind("line ", 0) == 0) line = std::stoul(place.substr(5));
    throw TReadError(text + ": " + problem, std::string(fileName), line, place, problem);
}

}  // namespace reader

}  // namespace corvalen
