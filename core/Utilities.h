#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace corvalen {

// The non-empty fields of text, in order; a field is a maximal run of characters that are
// none of the delimiters.
std::vector<std::string> SplitFields(std::string_view text, std::string_view delimiters);

}  // namespace corvalen
