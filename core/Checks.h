#pragma once
// Checks over a batch of spectra. They only speak: each finding is a short text that names the
// spectra it concerns (the first few names and a count); nothing here changes a spectrum. The
// window and the batch program run them after every open, shift, trim and review and before a
// save, and show what they return.
//
// The work is split in two so that the costly part runs once per state of a spectrum's data and
// may run on any thread: MeasureSpectrum looks at one spectrum, CheckFacts judges the batch from
// those measurements and the settings of the run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TNumerics.h"

namespace corvalen {

class TSpectrum;

enum class TCheck {
    Reading,           // what the reader found doubtful in a file (a line taken for the title, ...)
    BinaryEdges,       // values at the ends of a binary read that look like header or trailer bytes
    NegativeCounts,    // channels that would be written below zero
    InputCalibration,  // the calibration to be written differs from the inputs' header
    InputFwhm,         // the FWHM to be written differs from the inputs' header
    WideFitWindow,     // the fit window is much wider than the peak
    UntrustedMaximum,  // a maximum outside the channels or the search range, marked, or far from its channel
    MaximumPositions,  // maximum positions far from the rest of the batch
    TotalCounts,       // total counts far from the rest of the batch
    Lengths,           // spectra of different lengths
    ReadBack,          // an output file whose title or header lines would not read back as written
    TimeZero,          // template alignment found no clear time zero
    TypedConstants,    // spectra without their own calibration or FWHM, written with the typed ones
    MovedKeyValues,    // after drops a spectrum is written with another key value than it was opened with
};

// The check's short name for machine-read reports: "reading", "binary_edges", "negative_counts",
// "input_calibration", "input_fwhm", "wide_fit_window", "untrusted_maximum", "maximum_positions",
// "total_counts", "lengths", "read_back", "time_zero", "typed_constants", "moved_key_values".
const char* CheckName(TCheck check) noexcept;

// Values of a binary read beyond this magnitude are taken for header or trailer bytes.
inline constexpr double EdgeValueLimit = 1073741824.0;  // 2^30
// How many channels at either end of a binary read are looked at.
inline constexpr std::size_t EdgeChannels = 256;
// Distance from the batch median, in median absolute deviations, that counts as far.
inline constexpr double FarDeviations = 5.0;
// Batches smaller than this have no median and spread worth comparing against.
inline constexpr std::size_t FewestForSpread = 5;

// What the checks need to know of one spectrum as its data stand; its name is the caller's
// (CheckFacts asks for the few it shows).
struct TSpectrumFacts {
    std::size_t FLength = 0;             // FData.Length(): channels + 1
    double FMaxPosition = 0.0;
    TMaximumSearch FMaxSearch;           // how the search found it
    double FTotal = 0.0;                 // sum over channels 1..N
    std::optional<double> FFwhm;         // in channels; empty when the peak has no two flanks
    std::size_t FNegativeChannels = 0;   // channels that round to a count below zero
    double FLowest = 0.0;                // the lowest value among them
    std::optional<double> FInputCalibration;
    std::optional<double> FInputFwhm;
    std::vector<std::string> FReadNotes;  // the reader's notes on the file, as they name it
    std::uint32_t FLeadingEdge = 0;      // header-like values among the first EdgeChannels
    std::uint32_t FTrailingEdge = 0;     // and among the last EdgeChannels (unshifted data only)
    bool FShifted = false;
    bool FBinary = false;                // read by the binary reader
};

// Looks at one spectrum's data. The full width at half maximum is measured on the counts: the
// highest channel (values that look like header bytes left out), then the first channel below
// half its value on either side, the crossing interpolated linearly.
TSpectrumFacts MeasureSpectrum(const TSpectrum& spectrum);

struct TCheckSettings {
    std::int32_t FFitWidth = FitWidth;  // the fit width of the run's maximum searches
    // Constants will be written: the typed calibration and FWHM are compared with the inputs'
    // header values. Texts that are no number are left alone (the save reports them).
    bool FIncludeConstants = false;
    std::string FCalibration;
    std::string FFwhm;
    // Each spectrum's own calibration and FWHM are written where its file states them: the
    // checks name the spectra that get the typed ones instead of comparing.
    bool FConstantsFromInput = false;
};

struct TFinding {
    TCheck FCheck = TCheck::Lengths;
    std::string FText;
    std::vector<std::size_t> FSpectra;  // indices into the batch, ascending
};

// The name of the spectrum at a position of the batch, for the few a finding names.
using TSpectrumNames = std::function<std::string(std::size_t)>;

// The findings for a batch, in the order of TCheck; none when all is well.
std::vector<TFinding> CheckFacts(std::span<const TSpectrumFacts> facts, const TCheckSettings& settings,
                                 const TSpectrumNames& names);
std::vector<TFinding> CheckSpectra(std::span<const TSpectrum* const> spectra,
                                   const TCheckSettings& settings);

// The fit width the wide-fit-window check advises for these data: about twice the peak's FWHM
// in channels (an even number within the fit width range) when the window of fitWidth is much
// wider than the peak, else fitWidth itself.
std::int32_t AdvisedFitWidth(const TVect& data, std::int32_t fitWidth);

}  // namespace corvalen
