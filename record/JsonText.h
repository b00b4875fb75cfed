#pragma once
// Texts of a run as JSON. Spectrum names, titles, header lines and paths are bytes as read; JSON
// needs UTF-8, so a text that is not valid UTF-8 is taken as Latin-1; names (below) are kept
// without loss instead.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvalen {

// Objects keep their keys in the order they were set, so a record reads in the order of a run.
using TJson = nlohmann::ordered_json;

// True when bytes is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes) noexcept;

// bytes unchanged when they are valid UTF-8, otherwise every byte read as a Latin-1 character.
std::string TextAsUtf8(std::string_view bytes);

// A text of the run (bytes) as a JSON string value.
TJson JsonText(std::string_view bytes);

// Names (paths, file and spectrum names) are kept without loss. One that is valid UTF-8 is
// written as it is. Any other is written in the escaped form: each byte that does not belong to
// a well-formed UTF-8 character as "\xHH" (two upper-case hex digits) and each backslash as
// "\\", every other character as it is; so two different names in this form never read alike.
// The raw bytes go beside it in standard base64 (NameBytes), which also tells an escaped name
// from a valid one that happens to read the same.
std::string EscapedName(std::string_view bytes);
std::string NameBytes(std::string_view bytes);  // base64 with padding

// object[key] = the name, and for a name that is not valid UTF-8 also object[key + "_bytes"] =
// NameBytes, placed right after it.
void SetName(TJson& object, std::string_view key, std::string_view bytes);
// A name as an element of a list: its text when valid UTF-8, else {"text": EscapedName,
// "bytes": NameBytes}.
TJson NameElement(std::string_view bytes);
// ,"key":"..." for a JSON line, with ,"key_bytes":"..." after it for a name that is not UTF-8.
std::string NameMember(std::string_view key, std::string_view bytes);

// A JSON string literal (quotes and escapes included) for the bytes.
std::string JsonString(std::string_view bytes);

// A JSON number: the shortest text that reads back to the same double (null if not finite).
std::string JsonNumber(double value);

}  // namespace corvalen
