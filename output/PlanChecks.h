#pragma once
// What a save checks of its texts and names before its first file: every line it writes holds
// no character that would end a line or the file for a reader, the constants are numbers, and
// every name fits the folder it goes to.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvalen {

struct TOutputSettings;

// What in text may not stand in a line of an output file, as a message names it: "a line
// break" (CR, LF; "a line break (U+0085)", U+2028, U+2029 in UTF-8), "a NUL character", "an
// end-of-file character (26)", "a control character" (any other below 32 but the tab, and DEL);
// empty when there is none. A line break is named before a NUL, a NUL before the others.
std::string ForbiddenInLine(std::string_view text);

// Throws CorvalenError "<what> has <ForbiddenInLine(text)>" ("the title of a.txt has a line
// break") when text may not be a line of an output file.
void CheckWrittenLine(std::string_view text, const std::string& what);

// With the constants included, the calibration and the FWHM must be numbers by the program's
// own rules (StrToFloat), or the file could not be read: throws CorvalenError "the calibration
// '0,05' is not a number" (the text shown with its control characters made visible).
void CheckConstantTexts(const TOutputSettings& settings);

// The limits of names in a folder: its name length (pathconf _PC_NAME_MAX) in bytes and its path
// length (_PC_PATH_MAX, the terminating NUL counted), asked of the folder or, while it does not
// exist yet, of its nearest existing parent; -1 for a limit the system does not state.
struct TNameLimits {
    long FName = -1;
    long FPath = -1;
};
TNameLimits NameLimits(const std::string& directory);

// The name fits the folder it is written to: at most its name length, and the whole path
// (JoinOutputPath) below its path length; a limit not stated is not checked. Throws
// CorvalenError "the file name of <label> (N bytes) is longer than the folder allows (M bytes)"
// or "the path of the file of <label> (N bytes) is longer than the system allows (M bytes)".
void CheckNameLength(const TNameLimits& limits, const std::string& directory, std::string_view fileName,
                     const std::string& label);
inline void CheckNameLength(const std::string& directory, std::string_view fileName, const std::string& label) {
    CheckNameLength(NameLimits(directory), directory, fileName, label);
}

}  // namespace corvalen
