/*
 * Reads names as characters and compares them without regard to case. DecodeName, NamePrefix and
 * FoldedKeysEqual all step through a name with NextCharacter, so they agree on where each
 * character ends. SimpleCaseFold then maps single characters through a constant table of runs.
 */
#include "output/KeyCompare.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace corvalen {

namespace {

// Folds every FStride-th code point from FFirst to FLast by adding FDelta. With stride 2 the code
// points in between stay as they are. FStride must not be zero, as it is a divisor.
struct TFoldRun {
    std::uint32_t FFirst;
    std::uint32_t FLast;
    std::int32_t FDelta;
    std::uint32_t FStride;
};

// The binary search in SimpleCaseFold needs the runs in ascending order of FFirst.
constexpr TFoldRun FoldRuns[] = {
#include "output/CaseFolding.inc"
};

// The length of the valid UTF-8 sequence at the start of bytes and its code point; 0 when the
// first byte does not start one.
std::size_t Utf8Sequence(std::string_view bytes, char32_t& c) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The narrowed second byte rules out overlong forms here and for 0xF0, and values above
        // U+10FFFF for 0xF4.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off at the end of the name is never read past
    // it.
    if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
    // Keeps the payload bits of the lead byte: 0xC3 0x84 gives 3, then 3 * 64 + 4 = 0xC4.
    char32_t value = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xBF)) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    c = value;
    return length;
}

// The next character of name at position; advances position.
char32_t NextCharacter(std::string_view name, std::size_t& position) {
    char32_t c = 0;
    const std::size_t length = Utf8Sequence(name.substr(position), c);
    // An invalid byte advances by one, so the callers' loops always end and reading resumes at the
    // next byte.
    if (length == 0) {
        c = static_cast<unsigned char>(name[position]);
        ++position;
    } else {
        position += length;
    }
    return c;
}

}  // namespace

std::u32string DecodeName(std::string_view name) {
    std::u32string characters;
    for (std::size_t position = 0; position < name.size();)
        characters.push_back(NextCharacter(name, position));
    return characters;
}

std::string_view NamePrefix(std::string_view name, std::size_t characters) {
    std::size_t position = 0;
    for (std::size_t n = 0; n < characters && position < name.size(); ++n)
        (void)NextCharacter(name, position);
    return name.substr(0, position);
}

char32_t SimpleCaseFold(char32_t c) noexcept {
    const auto code = static_cast<std::uint32_t>(c);
    // Finds the first run that starts after code; the run before it is the only one that can
    // contain code.
    const auto* run = std::upper_bound(std::begin(FoldRuns), std::end(FoldRuns), code,
                                       [](std::uint32_t v, const TFoldRun& r) { return v < r.FFirst; });
    if (run == std::begin(FoldRuns)) return c;
    --run;
    if (code > run->FLast || (code - run->FFirst) % run->FStride != 0) return c;
    // Signed arithmetic, since FDelta may be negative.
    return static_cast<char32_t>(static_cast<std::int64_t>(code) + run->FDelta);
}

// Byte lengths may differ: a lone Latin-1 byte 0xC4 equals the two-byte UTF-8 form of the same
// letter. Both names must be used up, so "ab" and "abc" differ.
bool FoldedKeysEqual(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size())
        if (SimpleCaseFold(NextCharacter(a, i)) != SimpleCaseFold(NextCharacter(b, j))) return false;
    return i == a.size() && j == b.size();
}

}  // namespace corvalen
