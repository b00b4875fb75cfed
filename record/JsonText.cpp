/*
 * Turns raw bytes into text that JSON can carry, along two routes that both branch on IsValidUtf8.
 * Names go through EscapedName, which marks the stray bytes, with NameBytes giving the exact bytes
 * beside it; other texts go through TextAsUtf8, which rereads the whole text as Latin-1. SetName
 * and NameElement build values inside a document, while NameMember and JsonString build pieces of
 * a line of text. No state is kept between calls.
 */
#include "record/JsonText.h"

#include <cmath>
#include <cstdint>

#include "core/Numbers.h"

namespace corvalen {

namespace {

// The length of the well-formed UTF-8 character at bytes[i] (1 for ASCII), 0 when none starts
// there.
std::size_t Utf8CharacterAt(std::string_view bytes, std::size_t i) noexcept {
    const std::size_t n = bytes.size();
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) return 1;
    std::size_t extra = 0;
    std::uint32_t code = 0;
    // The smallest code point that needs this many bytes. A smaller result is an overlong form: C0
    // 80 decodes to 0, which is below 0x80, and is refused.
    std::uint32_t least = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        code = c & 0x1Fu;
        least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        code = c & 0x0Fu;
        least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        code = c & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    // Compares what is left rather than i + extra with n. E2 82 at the end leaves 2 bytes where
    // extra is 2, so the cut character is refused before the loop reads past the end.
    if (n - i <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto d = static_cast<unsigned char>(bytes[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // C3 A9 starts with code 3; then 3 << 6 joined with 0x29 gives 0xE9, and the length
        // returned is 2.
        code = (code << 6) | (d & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return extra + 1;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8CharacterAt(bytes, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string EscapedName(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8CharacterAt(bytes, i);
        if (length == 0) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            text += "\\x";
            text += Hex[c >> 4];
            text += Hex[c & 15];
            // Steps one byte, not a whole expected sequence, so a good character right after the
            // stray byte is still found: FF 41 becomes \xFFA.
            ++i;
        } else if (bytes[i] == '\\') {
            text += "\\\\";
            ++i;
        } else {
            text.append(bytes.substr(i, length));
            i += length;
        }
    }
    return text;
}

std::string NameBytes(std::string_view bytes) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += Alphabet[(v >> shift) & 63];
    }
    // One byte left gives two characters and "==", two give three and "=". The byte 4D becomes
    // TQ==.
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        text += Alphabet[(v >> 18) & 63];
        text += Alphabet[(v >> 12) & 63];
        text += rest == 2 ? Alphabet[(v >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

void SetName(TJson& object, std::string_view key, std::string_view bytes) {
    object[std::string(key)] = EscapedName(bytes);
    if (!IsValidUtf8(bytes)) object[std::string(key) + "_bytes"] = NameBytes(bytes);
}

TJson NameElement(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return TJson(std::string(bytes));
    return TJson{{"text", EscapedName(bytes)}, {"bytes", NameBytes(bytes)}};
}

std::string NameMember(std::string_view key, std::string_view bytes) {
    std::string member = ",\"";
    member += key;
    member += "\":";
    // dump adds the quotes and escapes for the name; key is copied as it stands, so it must need
    // no escaping.
    member += nlohmann::json(EscapedName(bytes)).dump();
    if (!IsValidUtf8(bytes)) {
        member += ",\"";
        member += key;
        member += "_bytes\":\"";
        member += NameBytes(bytes);
        member += '"';
    }
    return member;
}

std::string TextAsUtf8(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            text.push_back(ch);
        } else {
            // c >> 6 is 2 or 3 here, so the lead byte is C2 or C3: E9 becomes C3 A9.
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

TJson JsonText(std::string_view bytes) { return TJson(TextAsUtf8(bytes)); }

std::string JsonString(std::string_view bytes) {
    return nlohmann::json(TextAsUtf8(bytes)).dump();
}

std::string JsonNumber(double value) {
    // The core never leaves infinities or NaN behind; JSON could not carry them anyway.
    return std::isfinite(value) ? FormatShortest(value) : std::string("null");
}

}  // namespace corvalen
