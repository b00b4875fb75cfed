/*
 * Turns a list of paths into appended strings: the path overload picks standard input or opens a
 * file, the stream overload reads it whole, and the parser splits it.
 */
#include "core/FileList.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "core/CorvalenError.h"
#include "core/Utilities.h"

namespace corvalen {

void ParseFileList(std::string_view text, bool nulSeparated, std::vector<std::string>& paths) {
    const char separator = nulSeparated ? '\0' : '\n';
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        std::string_view entry = text.substr(0, end);
        // Text after the last separator is still an entry, so a list needs no closing line feed.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!nulSeparated && !entry.empty() && entry.back() == '\r') entry.remove_suffix(1);
        if (!entry.empty()) paths.emplace_back(entry);
    }
}

void ReadFileList(std::istream& in, bool nulSeparated, std::vector<std::string>& paths) {
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) throw CorvalenError(FileErrorMessage(EIO));
    ParseFileList(text, nulSeparated, paths);
}

void ReadFileList(const std::string& path, std::istream& standardInput, bool nulSeparated,
                  std::vector<std::string>& paths) {
    if (path == "-") {
        ReadFileList(standardInput, nulSeparated, paths);
        return;
    }
    // Cleared first, since a value left by an earlier call would otherwise be reported; an open
    // that sets nothing counts as ENOENT.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CorvalenError(FileErrorMessage(errno != 0 ? errno : ENOENT));
    ReadFileList(in, nulSeparated, paths);
}

}  // namespace corvalen
