#pragma once
// The files for programs other than LT: their layouts beside BuildFileLines, and the integer
// counts of the kinds whose readers want integers.
//
// two-column  "#" lines: "# TITLE", "# Channel-Resolution: Xps" (when a calibration is known),
//             "# Start: ISO 8601 date and time" (when known), "# Total Counts: N"; then
//             "CHANNEL<TAB>COUNT" from channel 1. The program's own two-column reader reads it.
// csv         "channel,counts", then "CHANNEL,COUNT" rows.
// melt        one count a row, right-aligned to one width: rows of equal length, integers.
// palsfit     up to 100 spectra a file, each a title line, its counts as right-aligned integers
//             in lines of equal count (at most 80 characters, never a short first line), and a
//             blank line.
// Counts of two-column and csv files are written in the 15-digit general format; palsfit and
// melt counts are integers whose sum is the rounded total (largest remainders).
// Lines are joined by CR LF, with no line end after the last, as every output file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/OutputSettings.h"

namespace corvalen {

class TSpectrum;
class TVect;

inline constexpr std::size_t PalsfitSpectraPerFile = 100;
inline constexpr std::size_t PalsfitLineWidth = 80;

// Whether the kind's counts are written as integers with the total kept.
inline bool WritesIntegerCounts(TWriteAs kind) {
    return kind == TWriteAs::Palsfit || kind == TWriteAs::Melt;
}
// Whether the kind writes many spectra into one file.
inline bool WritesManyPerFile(TWriteAs kind) { return kind == TWriteAs::Palsfit; }

// Channels 1..N of data as integers whose sum is the total of the values rounded to the nearest
// integer (ties to even): every value is rounded down, and the missing units go to the channels
// with the largest remainders (the lower channel first among equal ones). Integer values stay as
// they are. FLargestMove: the largest distance of a count from its value. Throws "Invalid
// floating point operation" for a value that is no number or beyond the 64-bit range.
struct TIntegerCounts {
    std::vector<std::int64_t> FCounts;  // channel k at k - 1
    double FLargestMove = 0.0;
};
TIntegerCounts IntegerCountsKeepingTotal(const TVect& data);

// The calibration in ns per channel that a file of spectrum states: with the constants the typed
// one (nothing when it is no number), otherwise the one its input file stated; either times the
// spectrum's FBinning.
std::optional<double> WrittenCalibration(const TSpectrum& spectrum, const TOutputSettings& settings);

// The calibration line of an LT file with the constants: the typed text as it is, or for a
// rebinned spectrum the typed number times FBinning in the 15-digit general format (a text that
// is no number then throws the conversion error).
std::string CalibrationLine(const TSpectrum& spectrum, const TOutputSettings& settings);

// The title a file of another kind gives the spectrum: with the constants ExpandTitle(spectrum,
// index, key); otherwise its old title.
std::string ExportTitle(const TSpectrum& spectrum, std::size_t index, std::optional<double> key,
                        const TOutputSettings& settings);

// The header lines of a file of this kind that come from the spectrum and the settings (not from
// its counts): two-column only.
std::vector<std::string> ExportHeaderLines(TWriteAs kind, const TSpectrum& spectrum,
                                           std::size_t index, std::optional<double> key,
                                           const TOutputSettings& settings);

// The rest of a file of this kind (not palsfit, not lt), made from the counts alone: joined by
// CR LF, with no line end after the last. largestMove receives the largest move of the integer
// rounding for melt.
std::string ExportBody(TWriteAs kind, const TVect& data, std::optional<double>* largestMove = nullptr);

// One spectrum of a palsfit file.
struct TPalsfitEntry {
    std::string FTitle;
    const TVect* FData = nullptr;
};
// The bytes of a palsfit file of these spectra (which have one number of channels): the width
// of every count is that of the widest count of the file and one blank. largestMove receives the
// largest move of the rounding over the file.
std::string PalsfitText(std::span<const TPalsfitEntry> entries,
                        std::optional<double>* largestMove = nullptr);

// The name of palsfit file `counter` (from 1) of a save whose first file is firstName: the first
// keeps it, a further one gets "_COUNTER" before the extension (a.txt, a_2.txt, ...).
std::string PalsfitFileName(std::string_view firstName, std::size_t counter);

// The stem of a file name (up to the last ".") is a name MATLAB's load gives a variable:
// letters, digits and underscores, starting with a letter, at most 63 characters.
bool IsMatlabStem(std::string_view fileName);
// The file name with its stem made such a name (other characters as "_", a leading "s" where it
// starts with no letter, cut to 63 characters).
std::string MatlabFileName(std::string_view fileName);
// The message refusing a melt file name, with the fix.
std::string MatlabNameMessage(std::string_view fileName);

// The table of a maxima review as CSV: a header row "name,place,maximum,total_counts,count_rate,
// start,live_time", then a row a spectrum in list order: its name (quoted where it holds a comma,
// a quote or a line break), its place in the list from 1, its stored maximum position, the sum of
// its channels, that sum per second of live time, its start (ISO 8601) and live time in seconds;
// what the file did not state stays empty. Numbers in the 15-digit general format.
std::string MaximaTableCsv(std::span<const TSpectrum* const> spectra);

}  // namespace corvalen
