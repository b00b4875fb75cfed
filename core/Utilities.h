#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace corvalen {

// The non-empty fields of text, in order; a field is a maximal run of characters that are
// none of the delimiters.
std::vector<std::string> SplitFields(std::string_view text, std::string_view delimiters);

// The message of a failed file operation from its errno value: "File not found",
// "File access denied", otherwise "I/O error <number>".
std::string FileErrorMessage(int errorNumber);

}  // namespace corvalen
