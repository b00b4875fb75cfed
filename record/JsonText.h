#pragma once
// Texts of a run as JSON. Spectrum names, titles, header lines and paths are bytes as read; JSON
// needs UTF-8, so a text that is not valid UTF-8 is taken as Latin-1.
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

// A JSON string literal (quotes and escapes included) for the bytes.
std::string JsonString(std::string_view bytes);

// A JSON number: the shortest text that reads back to the same double (null if not finite).
std::string JsonNumber(double value);

}  // namespace corvalen
