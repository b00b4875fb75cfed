// LT spectrum text: lines of tab- or blank-separated numbers; a line of one number is a header
// line while there are fewer than three, a line that is not all numbers is the old title (the
// last one wins), every other number is the next channel.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "CorvalenError.h"
#include "Numbers.h"
#include "Readers.h"
#include "TSpectrum.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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


// Lines that hold nothing but fields of 1 to 15 decimal digits, as most lines of counts do, are
// read 64 bytes at a time: a mask marks the delimiters and line ends of the block, each field
// starts where a delimiter is followed by something else, and each field of up to eight digits
// is converted in one word. What the line by line reading makes of such lines, once the three
// header lines are read, is their fields' values in order; the first line that is not of that
// kind is left to it.

// Runs need a little-endian machine (see RunWhole).
constexpr bool RunsOfCounts = std::endian::native == std::endian::little;
constexpr std::size_t RunBlock = 64;
// A run reads a block only with the next one and eight bytes more inside the text.
constexpr std::size_t RunMargin = 2 * RunBlock + 8;
// The most fields that start in a block, and the values' room added at a time.
constexpr std::size_t RunFields = RunBlock / 2;
constexpr std::size_t RunChunk = 512;

// Of the 64 bytes at p: bit k of FSeparators set where byte k is a delimiter or a line end, of
// FOthers where it is neither that nor a decimal digit.
struct TBlockMasks {
    std::uint64_t FSeparators;
    std::uint64_t FOthers;
};

inline TBlockMasks BlockMasks(const char* p) {
    TBlockMasks masks{0, 0};
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i separator = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\t'))),
            _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(c, _mm_set1_epi8('\n'))));
        // Signed bytes: those from 0x80 on are below '0' and so no digit.
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
        const unsigned sep = static_cast<unsigned>(_mm_movemask_epi8(separator));
        const unsigned known = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(separator, digit)));
        masks.FSeparators |= static_cast<std::uint64_t>(sep) << (16 * k);
        masks.FOthers |= static_cast<std::uint64_t>(~known & 0xFFFFu) << (16 * k);
    }
#else
    for (std::size_t k = 0; k < RunBlock; ++k) {
        const bool separator = CharClass(p[k]) != Other;
        const bool digit = p[k] >= '0' && p[k] <= '9';
        masks.FSeparators |= static_cast<std::uint64_t>(separator) << k;
        masks.FOthers |= static_cast<std::uint64_t>(!separator && !digit) << k;
    }
#endif
    return masks;
}

// The 64 bits of the pair (low, high) from bit k (0 to 63) of low on.
inline std::uint64_t BitsFrom(std::uint64_t low, std::uint64_t high, unsigned k) {
    const unsigned __int128 both = (static_cast<unsigned __int128>(high) << 64) | low;
    return static_cast<std::uint64_t>(both >> k);
}

// The whole number written by the len (1 to 15) decimal digits at p.
[[gnu::always_inline]] inline std::uint64_t RunWhole(const char* p, unsigned len) {
    if (len <= 8) {
        constexpr std::uint64_t Ones = 0x0101010101010101;
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);  // little-endian: byte k is bits 8k to 8k + 7
        // The digits' values in the top bytes, zeros before them; then pairs, fours, eights.
        std::uint64_t v = (word & 0x0F * Ones) << (64 - 8 * len);
        v = (v * 2561) >> 8;                                   // 10 * 2^8 + 1
        v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;        // 100 * 2^16 + 1
        return ((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;  // 10000 * 2^32 + 1
    }
    std::uint64_t w = 0;
    for (unsigned k = 0; k < len; ++k) w = w * 10 + static_cast<std::uint64_t>(p[k] - '0');
    return w;
}

// The decimal digits of the field at p as the last bytes of a word, each byte a digit's value
// and zeros before them, where p is in a block of nothing but digits and separators and the
// field is at most eight digits long (the next block is of that kind too). Bit 4 is set in the
// digits and clear in the separators, so the first clear one marks the field's end; no branch.
[[gnu::always_inline]] inline std::uint64_t RunDigits(const char* p) {
    constexpr std::uint64_t Ones = 0x0101010101010101;
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);  // little-endian: byte k is bits 8k to 8k + 7
    // Bit 8 len + 4 for len digits; 63 (as for eight) when no separator follows in the word.
    const unsigned endBit = static_cast<unsigned>(__builtin_ctzll((~word & 0x10 * Ones) | std::uint64_t{1} << 63));
    return (word & 0x0F * Ones) << ((68 - endBit) & 56);
}

// The numbers whose digits RunDigits gave, as doubles: pairs, fours, eights of digits, as
// RunWhole forms them; below 10^8, each is the low bits of 2^52's mantissa, less 2^52.
[[gnu::always_inline]] inline void RunValues(std::uint64_t first, std::uint64_t second, double* to) {
#if defined(__SSE2__)
    __m128i v = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(first)),
                                   _mm_cvtsi64_si128(static_cast<long long>(second)));
    // In each 16 bits, the high byte becomes 10 times the low one plus itself.
    v = _mm_srli_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(2561)), 8);
    v = _mm_madd_epi16(v, _mm_set1_epi32(0x00010064));  // 100 times the low half plus the high
    v = _mm_add_epi64(_mm_mul_epu32(v, _mm_set1_epi64x(10000)), _mm_srli_epi64(v, 32));
    _mm_storeu_pd(to, _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(v, _mm_set1_epi64x(0x4330000000000000))),
                                 _mm_set1_pd(4503599627370496.0)));
#else
    for (const std::uint64_t word : {first, second}) {
        std::uint64_t v = (word * 2561) >> 8;
        v = ((v & 0x00FF00FF00FF00FF) * 6553601) >> 16;
        v = ((v & 0x0000FFFF0000FFFF) * 42949672960001) >> 32;
        *to++ = std::bit_cast<double>(v | 0x4330000000000000) - 4503599627370496.0;
    }
#endif
}

// Whether nine bytes in a row that are no separators start somewhere in the block whose
// separators are sep, the next block's nextSep: every field of the block longer than eight
// digits does so.
inline bool LongField(std::uint64_t sep, std::uint64_t nextSep) {
    const unsigned __int128 n = ~((static_cast<unsigned __int128>(nextSep) << 64) | sep);
    unsigned __int128 run = n & (n >> 1);  // bit k: bytes k and k + 1 are no separators
    run &= run >> 2;                        // k to k + 3
    run &= run >> 4;                        // k to k + 7
    run &= n >> 8;                          // k to k + 8
    return static_cast<std::uint64_t>(run) != 0;
}

// The line ends in [from, to), to a line start: each line feed, and each carriage return that
// no line feed follows.
std::size_t LineEnds(const char* from, const char* const to, const char* const end) {
    std::size_t count = 0;
#if defined(__SSE2__)
    // Each byte of sums counts the line ends at its place in up to 255 steps of 16 bytes.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
    while (to - from >= 17) {
        __m128i sums = zero;
        for (int step = 0; step < 255 && to - from >= 17; ++step, from += 16) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1));
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(c, lf),
                                              _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(c, cr)));
            sums = _mm_sub_epi8(sums, ends);  // a hit is -1
        }
        const __m128i total = _mm_sad_epu8(sums, zero);
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(total)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(total, total)));
    }
#endif
    for (; from < to; ++from)
        count += *from == '\n' || (*from == '\r' && (from + 1 == end || from[1] != '\n'));
    return count;
}

// The lines of counts from pos (a line start) on, their values added to values: returns the
// start of the first line not read (end when every line was) and the number of lines read.
struct TCountRun {
    const char* FNext;
    std::size_t FLines;
};

TCountRun ReadCountRun(const char* const pos, const char* const end, std::vector<double>& values) {
    const char* stop = pos;  // every field that starts before it is read
    if (static_cast<std::size_t>(end - pos) >= RunMargin) {
        // The values go straight into the storage of values, lengthened by zeros a chunk at a
        // time while there is less room than a block's fields need, and cut to what was read
        // at the end: the loop keeps its place in a register.
        double* out = values.data() + values.size();
        double* room = out;
        const auto makeRoom = [&] {
            const std::size_t size = static_cast<std::size_t>(out - values.data());
            values.resize(std::max(size + RunFields, std::min(size + RunChunk, values.capacity())));
            out = values.data() + size;
            room = values.data() + values.size();
        };
        TBlockMasks masks = BlockMasks(pos);
        std::uint64_t previousTop = 1;  // the byte before pos ends a line (or there is none)
        const char* block = pos;
        for (;;) {
            if (static_cast<std::size_t>(end - block) < RunMargin) {
                stop = block;
                break;
            }
            if (static_cast<std::size_t>(room - out) < RunFields) makeRoom();
            const TBlockMasks next = BlockMasks(block + RunBlock);
            const std::uint64_t separators = masks.FSeparators;
            std::uint64_t starts = ~separators & ((separators << 1) | previousTop);
            // Blocks of nothing but digits and separators, the usual ones, need no look at a
            // field's bytes; when none of their fields is longer than eight digits, as the
            // usual counts are, the fields are converted two at a time without a branch.
            const bool plain = (masks.FOthers | next.FOthers) == 0;
            if (plain && !LongField(separators, next.FSeparators)) {
                // A step past the last field converts the bytes at the next block's start
                // (bit 63 ends the search) into room that is not counted.
                while (starts != 0) {
                    const unsigned k0 = static_cast<unsigned>(std::countr_zero(starts));
                    starts &= starts - 1;
                    const bool two = starts != 0;
                    const unsigned k1 = static_cast<unsigned>(__builtin_ctzll(starts | std::uint64_t{1} << 63));
                    starts &= starts - 1;
                    RunValues(RunDigits(block + k0), RunDigits(block + k1), out);
                    out += 1 + two;
                }
            } else {
                bool failed = false;
                while (starts != 0) {
                    const unsigned k = static_cast<unsigned>(std::countr_zero(starts));
                    starts &= starts - 1;
                    // The separators from the field's first byte on (bit 0 is clear).
                    const std::uint64_t from = BitsFrom(separators, next.FSeparators, k);
                    const unsigned len = from == 0 ? 64 : static_cast<unsigned>(std::countr_zero(from));
                    if (len > 15 ||
                        (!plain && (BitsFrom(masks.FOthers, next.FOthers, k) & ((std::uint64_t{1} << len) - 1)) != 0)) {
                        stop = block + k;
                        failed = true;
                        break;
                    }
                    // Below 10^15 < 2^52: the number as the low bits of 2^52's mantissa, less 2^52.
                    *out++ = std::bit_cast<double>(RunWhole(block + k, len) | 0x4330000000000000) -
                             4503599627370496.0;
                }
                if (failed) break;
            }
            previousTop = separators >> 63;
            masks = next;
            block += RunBlock;
        }
        values.resize(static_cast<std::size_t>(out - values.data()));
    }
    // Back to the start of the line that holds stop: after the last line end before it (a
    // carriage return and line feed that stop splits count as one), and without the values of
    // that line's fields before stop.
    const char* lineStart = stop;
    while (lineStart != pos && CharClass(lineStart[-1]) != LineEnd) --lineStart;
    if (lineStart != pos && lineStart != end && lineStart[-1] == '\r' && *lineStart == '\n') ++lineStart;
    std::size_t dropped = 0;
    for (const char* q = lineStart; q < stop; ++q)
        if (CharClass(*q) == Other && (q == lineStart || CharClass(q[-1]) != Other)) ++dropped;
    values.resize(values.size() - dropped);
    return {lineStart, LineEnds(pos, lineStart, end)};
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
        // After a line that a run of counts could not take, the next few are read line by line.
        std::size_t lineByLine = 0;
        while (pos != end) {
            if (RunsOfCounts && header.size() == 3 && lineByLine == 0) {
                const TCountRun run = ReadCountRun(pos, end, values);
                lineNumber += run.FLines;
                pos = run.FNext;
                if (pos == end) break;
                if (run.FLines == 0) lineByLine = 16;
            } else if (lineByLine > 0) {
                --lineByLine;
            }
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
