#pragma once
// Lists of input files: one path a line, or NUL-separated as `find -print0` writes them.
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace corvalen {

// Appends the paths of a list to paths. Lines: split at line feeds, a carriage return before a
// line feed dropped, empty lines skipped. nulSeparated: split at NUL characters only (any other
// byte, a line feed too, belongs to the path), empty entries skipped.
void ParseFileList(std::string_view text, bool nulSeparated, std::vector<std::string>& paths);

// The same for the list read whole from in, or from the file at path ("-": standard input).
// Throws CorvalenError with the file error ("File not found", ...) when it cannot be read.
void ReadFileList(std::istream& in, bool nulSeparated, std::vector<std::string>& paths);
void ReadFileList(const std::string& path, std::istream& standardInput, bool nulSeparated,
                  std::vector<std::string>& paths);

}  // namespace corvalen
