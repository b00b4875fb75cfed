#pragma once
// The maximum locator: a least-squares parabola over 61 positions around every channel.
#include <cstdint>
#include <vector>

#include "TSpectrum.h"
#include "TVect.h"

namespace corvalen {

class TSpectrum;

inline constexpr std::int32_t FitWidth = 60;
// The range a user may choose for the fit width (even values only).
inline constexpr std::int32_t MinFitWidth = 4;
inline constexpr std::int32_t MaxFitWidth = 1000;

class TNumerics {
public:
    // The width of the maximum search's fit (FitWidth + 1 channels); every maximum search
    // and shift that uses this object fits with it.
    std::int32_t FFitWidth = FitWidth;
    std::int32_t FMaxSlopeIndex = 0;
    std::int32_t FMinSlopeIndex = 0;
    TVect FX2, FX3, FX4, FXY, FX2Y, FX, FSlope, FDistance, FOffset;

    // Sets the length of the nine arrays to n + 1; existing values stay, new ones are 0. The
    // results held belong to no data afterwards.
    void Allocate(std::int32_t n);

    // The fit over values[1..n]: fills FX..FX2Y, FSlope, FDistance, FOffset for 1..n and the
    // slope extremes. Throws CorvalenError with "Invalid floating point operation",
    // "Floating point division by zero" or "Floating point overflow" on a floating-point
    // fault, never leaving inf or NaN behind.
    void Fit(std::int32_t n, std::int32_t width, const TVect& values);

    // The same fit computed the plain way: every window sum added afresh by WindowSum.
    // Bit for bit the result of Fit; kept as the reference for tests and benchmarks.
    void FitPlain(std::int32_t n, std::int32_t width, const TVect& values);

    // The fit as far as the maximum search reads it: the slope extremes, and FDistance and
    // FOffset from FMaxSlopeIndex to the larger of the two extremes (the channels the search
    // looks at), all bit for bit those of Fit. FSlope holds Fit's slopes at the two extremes;
    // elsewhere it may hold nothing of this fit: Slopes gives them. The other entries of
    // FDistance and FOffset, and FX..FX2Y, are left as they were. Throws as Fit.
    void FitLean(std::int32_t n, std::int32_t width, const TVect& values);

    // FSlope's data with the slopes of channels lo..hi (within 1..n of the fit held) as Fit
    // gives them, formed now where the lean fit left them out. Valid until the next fit.
    const double* Slopes(std::int64_t lo, std::int64_t hi);
    // Whether the fit held left slopes out (then its data were whole counts within the running
    // sums' bound, and every slope it would form is small and finite).
    bool SlopesLeftOut() const noexcept { return !FAllSlopes; }

    // Whether the results held are those of a fit (full or lean) of values[1..n] with this
    // width, values unchanged since (see TVect::Stamp).
    bool HoldsFitOf(std::int32_t n, std::int32_t width, const TVect& values) const noexcept;

    // Sum of arr[lo..hi] over the indices 1..n only, ascending.
    static double WindowSum(std::int32_t lo, std::int32_t hi, const TVect& arr, std::int32_t n);

    // Determinant of the 3x3 matrix given row by row, in extended precision, as a double.
    static double Det3(double a11, double a12, double a13, double a21, double a22, double a23,
                       double a31, double a32, double a33);

    void FindSlopeExtremes(std::int32_t n);

    // Whether a fit of n channels with this width measures its abscissae from each window's
    // centre (n beyond AbsoluteLimit) rather than as the absolute channel index.
    static bool Centred(std::int32_t n, std::int32_t width) noexcept;
    // The longest data fitted on absolute abscissae with this width: 16384 channels for
    // half-widths of 30 and more, proportionally fewer for narrower windows.
    static std::int32_t AbsoluteLimit(std::int32_t width) noexcept;
    // Whether a window clipped at either end of the data counts only its positions inside
    // them (every width but FitWidth, which counts 2h + 1 positions always).
    static bool ReducedCount(std::int32_t width) noexcept { return width != FitWidth; }

    // Makes the fast fit use the vector code of plain x86-64 even where wider vector units
    // exist (for tests and benchmarks of that code), or chooses by the processor again. Not
    // to be called while fits run on other threads.
    static void UseBaseVectorUnit(bool on);

private:
    // Per window j (at index j - 1): the abscissa power sums S4, S3, S2, S1, the determinant D
    // of the normal equations and two of its minors, all of which depend only on n and h.
    struct TPowerWindow {
        double S4, S3, S2, S1, D;
        double M1High, M1Low;  // S2*M - S1*S1 as the exact sum of two doubles
        double M2High, M2Low;  // S3*M - S1*S2
    };

    // FDistance[1..n] holds the vertices; they become FOffset (vertex minus channel) and
    // FDistance (its magnitude).
    void FindOffsets(std::int32_t n);
    // Room for n channels in FSlope, FDistance and FOffset, and with full in FX..FX2Y too.
    void EnsureCapacity(std::int32_t n, bool full);
    void PreparePowerSums(std::int32_t n, std::int32_t h, bool reduced);
    // The fit on abscissae measured from each window's centre (see Centred), the one way it
    // is done: FSlope for 1..n and the slope extremes; FDistance and FOffset for 1..n, or with
    // lean only over the channels the search reads. Throws as Fit.
    // With plain every data sum is added afresh; otherwise whole counts move the window by one
    // channel where that is exact (the same bits).
    void FitCentred(std::int32_t n, std::int32_t h, bool reduced, const TVect& values, bool lean, bool plain);
    // FitPlain, with plain false letting the centred fit move its sums.
    void FitPlain(std::int32_t n, std::int32_t width, const TVect& values, bool plain);
    // Fills the padded data columns and their window sums; false for a value that is not
    // finite. lean skips FX..FX2Y, which only the full fit gives.
    bool PrepareDataSums(std::int32_t n, std::int32_t h, bool reduced, const TVect& values, bool lean);
    bool FitFast(std::int32_t n, std::int32_t width, const TVect& values);
    bool FitLeanFast(std::int32_t n, std::int32_t width, const TVect& values);
    // Runs one of the fast fits with the floating-point faults cleared: true when it gave its
    // results without a fault; running out of memory is "Out of memory".
    bool FitCleanly(bool (TNumerics::*fast)(std::int32_t, std::int32_t, const TVect&), std::int32_t n,
                    std::int32_t width, const TVect& values);
    void ForgetResults() noexcept {
        FResultsOf = {};
        FAllSlopes = true;
    }
    void KeepResults(std::int32_t n, std::int32_t width, const TVect& values) noexcept {
        FResultsOf = {values.Stamp(), n, width};
    }

    // The data the results belong to: its stamp (0: none), n and width.
    struct TResultsOf {
        std::uint64_t FStamp = 0;
        std::int32_t FN = 0;
        std::int32_t FWidth = 0;
    };
    TResultsOf FResultsOf;

    std::int32_t FPowerSumsN = -1;
    std::int32_t FPowerSumsH = -1;
    bool FPowerSumsReduced = false;
    std::vector<TPowerWindow> FPowerWindows;
    std::vector<double> FPadded;    // zero-padded columns for the window sums
    std::vector<double> FDataSums;  // the data sums T2, T1, T0 of every window
    // Whether the data sums of the last fast fit are the exact integers (whole counts within
    // the running sums' bound).
    bool FSumsExact = false;
    // Whether FSlope[1..n] holds every slope of the fit held; otherwise the lean fit's data
    // sums are kept for Slopes, over FSlopesN channels with half-width FSlopesH.
    bool FAllSlopes = true;
    std::int32_t FSlopesN = 0, FSlopesH = 0;
    bool FSlopesReduced = false;

    // The bound of the distance between a window's slope as the fit forms it and its estimate
    // from sums about the window's centre, as coefficients of |T2|, |T1|, |T0|, |the
    // estimate's numerator of A| and |the estimated slope|, for the windows inside the data
    // (channels h + 1 to n - h), each the largest over a scan block of them: five columns (K2,
    // K1, K0, KA, KS) of one value a block. See SearchSlopesByBounds.
    std::vector<double> FSlopeBounds;
    bool FSlopeBoundsUsable = false;
    // The largest estimate plus bound, then the smallest estimate less bound, of each block.
    std::vector<double> FBlockExtremes;
    std::vector<std::int32_t> FCandidates;  // the windows left open, for the largest slope then the smallest
    void PrepareSlopeBounds(std::int32_t n, std::int32_t h);
    // The slope extremes from estimates and bounds, with the exact slopes formed only where
    // the bounds leave a window's rank open; false (nothing decided) when the data sums are
    // not exact or too many windows stay open.
    bool SearchSlopesByBounds(std::int32_t n, std::int32_t h, bool reduced);
    // The exact slope of window j (1..n) from the data sums held, stored in FSlope.
    double ExactSlope(std::size_t j, std::int32_t n, std::int32_t h, bool reduced);
};

// Index of the smallest of values[start..stop] (lowest index among equals); start when
// stop < start.
std::int32_t ArgMin(std::int32_t start, std::int32_t stop, const TVect& values);

// What makes a maximum position untrustworthy, in the order they are judged.
enum class TMaximumFault {
    None,
    Marked,          // the winning parabola had no usable vertex (the -1 marker)
    OutsideData,     // below channel 1 or above channel n
    FarFromChannel,  // more than one channel from the channel that won (the "cc" case)
    OutsideSearch,   // outside the range from the steepest rise to the steepest fall
};
// The first fault of a position found by a search; None when the search is
// unknown (FChannel 0) or all is well.
TMaximumFault JudgeMaximum(double position, const TMaximumSearch& search) noexcept;

// The position and how it was found, of channels 1 to last of data (as MaximumOver).
struct TMaximumFound {
    double FPosition = 0.0;
    TMaximumSearch FSearch;
};
TMaximumFound LocateMaximum(const TVect& data, std::int64_t last, TNumerics& numerics);
TMaximumFound LocateMaximum(const TSpectrum& spectrum, TNumerics& numerics);

// Fits data over its channels 1 to its last index and gives the channel d whose parabola
// gives the maximum: the one with the nearest vertex between the slope extremes. The lean fit
// serves; when numerics holds a fit of these data with its FFitWidth already, that one is
// used. Throws as Fit does, and "Range check error" for more channels than 32-bit indices
// reach.
std::int32_t FitMaximumChannel(const TVect& data, TNumerics& numerics);
// The same over channels 1 to last of data only (last at most its last index).
std::int32_t FitMaximumChannel(const TVect& data, TNumerics& numerics, std::int64_t last);

// The maximum position of channels 1 to last of data, as FindMaximum gives it for data cut
// to last + 1 elements.
double MaximumOver(const TVect& data, std::int64_t last, TNumerics& numerics);

// The maximum position of the spectrum's data in channels. Throws as FitMaximumChannel does.
double FindMaximum(const TSpectrum& spectrum, TNumerics& numerics);

}  // namespace corvalen
