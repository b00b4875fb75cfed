#pragma once
// Group keys and roots of names, the same in both programs: a name is read as UTF-8 where its
// bytes are valid UTF-8 and byte by byte as Latin-1 where they are not; keys are compared by
// Unicode simple case folding, and a root counts the characters so read, not bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvalen {

// The characters of name: each valid UTF-8 sequence (shortest form, no surrogates, at most
// U+10FFFF) as its code point, every other byte as the Latin-1 character of that byte.
std::u32string DecodeName(std::string_view name);

// The bytes of the first `characters` characters of name (all of it when it has fewer), so a
// root never cuts a character in two.
std::string_view NamePrefix(std::string_view name, std::size_t characters);

// The simple case folding of c (one code point to one): A to a, Ä to ä, Σ and ς to σ, Ж to ж,
// ẞ to ß; c itself when it has none.
char32_t SimpleCaseFold(char32_t c) noexcept;

// Whether two names are equal without regard to letter case: their characters, decoded as
// above, are equal after simple case folding.
bool FoldedKeysEqual(std::string_view a, std::string_view b);

}  // namespace corvalen
