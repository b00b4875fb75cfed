/*
 * Two helpers without state: one cuts text at delimiter characters, the other maps errno values to
 * a few fixed messages.
 */
#include "Utilities.h"

#include <cerrno>

namespace corvalen {

std::vector<std::string> SplitFields(std::string_view text, std::string_view delimiters) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    const std::size_t n = text.size();
    while (start < n) {
        while (start < n && delimiters.find(text[start]) != std::string_view::npos) ++start;
        std::size_t end = start;
        while (end < n && delimiters.find(text[end]) == std::string_view::npos) ++end;
        // Delimiters at the end of text leave start equal to n, so end equals start and no empty
        // field is added: "a," cut at "," gives only "a".
        if (end > start) fields.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return fields;
}

std::string FileErrorMessage(int errorNumber) {
    switch (errorNumber) {
        case ENOENT:
        case ENOTDIR:
            return "File not found";
        case EACCES:
        case EPERM:
        case EROFS:
            return "File access denied";
        default:
            return "I/O error " + std::to_string(errorNumber);
    }
}

}  // namespace corvalen
