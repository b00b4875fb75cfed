/*
 * Checks texts, constants and file names, and reports what does not fit by throwing CorvalenError.
 * The scan for forbidden characters only returns a description, which the line check turns into an
 * error. Name limits are looked up apart from the comparison, so one lookup can serve many names
 * of the same folder.
 */
#include "output/PlanChecks.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/CorvalenError.h"
#include "core/Numbers.h"
#include "output/OutputFile.h"
#include "output/OutputSettings.h"

namespace corvalen {

std::string ForbiddenInLine(std::string_view text) {
    // The enumerators stand in rising rank and raise compares them, so their order decides which
    // finding is reported.
    enum { None, Other, EndOfFile, Nul, UnicodeBreak, LineBreak } worst = None;
    const char* unicode = "";
    const auto raise = [&](decltype(worst) kind) {
        if (kind > worst) worst = kind;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Nothing outranks CR or LF, so the scan can stop here; every other finding must wait for
        // the end of the text.
        if (byte == '\r' || byte == '\n') return "a line break";
        // NUL and 26 are tested before the general control range, which would otherwise take them
        // in.
        if (byte == 0) raise(Nul);
        else if (byte == 26) raise(EndOfFile);
        else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) raise(Other);
        else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            // The wording is set before raise lifts the rank, so the first Unicode break found is
            // the one named.
            if (worst < UnicodeBreak) unicode = "a line break (U+0085)";
            raise(UnicodeBreak);
        } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            if (worst < UnicodeBreak)
                unicode = static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "a line break (U+2028)"
                                                                          : "a line break (U+2029)";
            raise(UnicodeBreak);
        }
    }
    switch (worst) {
        case None: return "";
        case Other: return "a control character";
        case EndOfFile: return "an end-of-file character (26)";
        case Nul: return "a NUL character";
        case UnicodeBreak: return unicode;
        case LineBreak: break;
    }
    return "a line break";
}

void CheckWrittenLine(std::string_view text, const std::string& what) {
    const std::string found = ForbiddenInLine(text);
    if (!found.empty()) throw CorvalenError(what + " has " + found);
}

void CheckConstantTexts(const TOutputSettings& settings) {
    // Constants that are left out are not checked, so even a text that is no number passes then.
    if (!settings.FIncludeConstants) return;
    const auto check = [](const std::string& text, const char* field) {
        try {
            (void)StrToFloat(text);
        } catch (const CorvalenError&) {
            throw CorvalenError(std::string("the ") + field + " '" + ShowControlCharacters(text) +
                                "' is not a number");
        }
    };
    check(settings.FCalibration, "calibration");
    check(settings.FFwhm, "FWHM");
}

namespace {

// The limit `name` of the folder, or of its nearest existing parent; -1 when none is stated.
long FolderLimit(const std::string& directory, int name) {
    std::filesystem::path folder = directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
    // The bound also ends the search when "." itself cannot be found, since its empty parent leads
    // back to ".".
    for (int depth = 0; depth < 256; ++depth) {
        // pathconf returns -1 both for an error and for no stated limit; only an errno still 0
        // tells them apart, so the value left by the previous round must be cleared.
        errno = 0;
        const long limit = ::pathconf(folder.c_str(), name);
        if (limit >= 0 || errno == 0) return limit;
        // Only these errors lead on to the parent; after others, such as a denied access, the
        // limit counts as not stated.
        if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG) return -1;
        // The relative path "out/new" climbs to "out" and then to "."; an absolute one ends at the
        // root, which is its own parent.
        const std::filesystem::path parent = folder.has_relative_path() ? folder.parent_path() : folder;
        if (parent.empty()) folder = ".";
        else if (parent == folder) return -1;
        else folder = parent;
    }
    return -1;
}

}  // namespace

TNameLimits NameLimits(const std::string& directory) {
    return {FolderLimit(directory, _PC_NAME_MAX), FolderLimit(directory, _PC_PATH_MAX)};
}

void CheckNameLength(const TNameLimits& limits, const std::string& directory, std::string_view fileName,
                     const std::string& label) {
    // Sizes are bytes, not characters: with a limit of 255, a name of 255 bytes passes and one of
    // 256 throws.
    if (limits.FName > 0 && fileName.size() > static_cast<std::size_t>(limits.FName))
        throw CorvalenError("the file name of " + label + " (" + std::to_string(fileName.size()) +
                            " bytes) is longer than the folder allows (" + std::to_string(limits.FName) +
                            " bytes)");
    // With a path limit of 4096, 4095 bytes is the longest path accepted, and the message states
    // that number.
    const std::size_t path = JoinOutputPath(directory, fileName).size();
    // The limit counts the terminating NUL.
    if (limits.FPath > 0 && path >= static_cast<std::size_t>(limits.FPath))
        throw CorvalenError("the path of the file of " + label + " (" + std::to_string(path) +
                            " bytes) is longer than the system allows (" + std::to_string(limits.FPath - 1) +
                            " bytes)");
}

}  // namespace corvalen
