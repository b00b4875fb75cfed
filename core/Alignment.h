#pragma once
// Template alignment: each spectrum's time zero relative to its batch, by maximum Poisson
// likelihood over a sub-channel shift of a reference built from the batch itself, with the
// uncertainty the counts allow.
//
// The reference is the sum of the batch's spectra, each moved by a cubic spline to a common
// position: first by its parabola maximum, then by the time zeros the reference gave, until they
// stand still (the parabola's errors and its dependence on the lifetimes would otherwise stay in
// the reference's shape and in where it puts each spectrum). Each spectrum is then fitted as scale x reference(channel - shift) + a
// flat background over the peak and its flanks, the reference taken without the spectrum's own
// counts so that a small batch does not pull a spectrum toward where it was put.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "CorvalenError.h"
#include "TVect.h"

namespace corvalen {

class TSpectrum;

enum class TAlignment { Parabola, Template };

// "parabola", "template"
const char* AlignmentName(TAlignment alignment) noexcept;
std::optional<TAlignment> AlignmentByName(std::string_view name) noexcept;

// The channels of a spectrum around its maximum that the alignment works on, kept so that the
// rest of the counts may go once read.
struct TPeakExcerpt {
    std::int64_t FFirst = 1;               // the channel of FCounts[0]
    std::vector<double> FCounts;
    double FMaxPosition = 0.0;             // the parabola's maximum, in channels
    std::optional<double> FFwhm;           // in channels; empty when the peak has no two flanks
    std::optional<double> FChannelWidth;   // ns per channel, when the file states it
    std::int32_t FBinning = 1;             // channels of the file summed into one
};

// The channels from 8 FWHM + 24 below the maximum to 16 FWHM + 24 above it, as far as the
// data reach (channels 1 .. last index).
TPeakExcerpt ExcerptPeak(const TVect& data, double maxPosition, std::optional<double> channelWidth);
// The same for a spectrum: its data, and its channel width from the file's calibration and its
// binning.
TPeakExcerpt ExcerptPeak(const TSpectrum& spectrum, double maxPosition);

// The width at half height of values (the highest value, then the first value below half of
// it on either side, the crossing interpolated linearly); empty without two flanks.
std::optional<double> HalfHeightWidth(std::span<const double> values);

struct TTimeZero {
    double FTimeZero = 0.0;    // channels, on the spectrum's own channel scale
    double FTimeZeroSd = 0.0;  // channels
    bool FClear = true;        // the likelihood has a clear optimum
    double FScale = 0.0;       // of the reference
    double FBackground = 0.0;  // counts per channel
    std::int64_t FFirst = 0;   // the channels fitted
    std::int64_t FLast = 0;
};

struct TTemplateAlignment {
    std::vector<TTimeZero> FTimeZeros;
    // The mean of maximum minus time zero over the batch: a time zero plus this offset is where
    // the spectrum's maximum is taken to be when it is shifted.
    double FCommonOffset = 0.0;
    double FReferenceFwhm = 0.0;  // channels
    // The fitted channels, relative to the time zero.
    double FRegionBelow = 0.0;
    double FRegionAbove = 0.0;
    int FPasses = 0;  // references built
};

// A batch that template alignment will not align; FIndex names the spectrum (or the first of
// two that disagree) when there is one.
class TAlignmentRefusal : public CorvalenError {
public:
    TAlignmentRefusal(const std::string& message, std::optional<std::size_t> index)
        : CorvalenError(message), FIndex(index) {}
    std::optional<std::size_t> FIndex;
};

// The fewest counts above the background within one FWHM of the maximum.
inline constexpr double MinPeakCounts = 1000.0;

// Aligns the batch on `jobs` threads; the result does not depend on jobs. Refuses (with
// TAlignmentRefusal) fewer than two spectra, different channel widths, a spectrum without a
// peak of two flanks, one with fewer than MinPeakCounts in its peak, and one whose peak lies
// too near the end of its data (less than one FWHM of rise, or half of one beyond the peak).
TTemplateAlignment AlignByTemplate(std::span<const TPeakExcerpt> peaks, unsigned jobs = 1);

// The one-line text of the finding for spectra whose likelihood has no clear optimum.
std::string UnclearTimeZeroText(std::span<const std::string> names, std::span<const std::size_t> which);

// An interpolating cubic spline through values at 0, 1, ..., n - 1 (natural ends).
class TCubicSpline {
public:
    TCubicSpline() = default;
    explicit TCubicSpline(std::vector<double> values);
    std::size_t Size() const noexcept { return FValues.size(); }
    // Value, first and second derivative at x in [0, n - 1].
    void Evaluate(double x, double& value, double& slope, double& curvature) const noexcept;
    double operator()(double x) const noexcept;

private:
    std::vector<double> FValues;
    std::vector<double> FSecond;  // second derivatives at the knots
};

}  // namespace corvalen
