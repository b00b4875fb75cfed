#pragma once
// The list of recently used calibrations (ns per channel) and its file "calibrations.res":
// up to ten little-endian IEEE doubles, most recent first, no header. The list in memory is
// texts (the items of calibrationCB), item 0 the most recent.
#include <optional>
#include <string>
#include <vector>

namespace corvalen {

namespace msg {
inline constexpr const char* MissingCalibrations =
    "Missing file: calibrations.res. Calibration will be set to default (0.00637)";
inline constexpr const char* CalibrationsNotWritten = "Couldn't write to calibrations.res";
}  // namespace msg

inline constexpr const char* CalibrationsFileName = "calibrations.res";
inline constexpr const char* DefaultCalibration = "0.00637";
inline constexpr std::size_t MaxStoredCalibrations = 10;

// Where the file lives: in exeDir when that directory is writable (a portable install),
// otherwise in userDataDir (created when missing).
std::string CalibrationsPath(const std::string& exeDir, const std::string& userDataDir);

struct TCalibrationLoad {
    std::vector<std::string> FItems;     // never empty; item 0 becomes the current text
    std::optional<std::string> FMessage; // the error box text ("Missing file: ...") if any
};

// Reads at most the first ten whole 8-byte entries, each listed in the five-digit general
// format; "0.00637" when none was read. A missing or unreadable file gives the message and
// "0.00637" after whatever was read.
TCalibrationLoad LoadCalibrations(const std::string& path);

// Moves current to the top of items (removing the first entry equal to it, compared as texts
// without regard to ASCII letter case) and rewrites the file atomically with the first ten
// entries that are numbers. Returns "Couldn't write to calibrations.res" when an entry among
// them is not a number (it is left out of the file, the others are kept) or the file cannot be
// written (the previous file then stays as it was). items keeps the reordered list in every
// case. Never throws for file or number errors.
std::optional<std::string> SaveCalibrations(std::vector<std::string>& items,
                                            const std::string& current, const std::string& path);

}  // namespace corvalen
