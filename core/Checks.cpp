/*
 * Measures each spectrum of a batch into a small set of facts and turns those facts into findings,
 * each with a text and the indices of the spectra it concerns. MeasureSpectrum does the work on
 * the channels; CheckFacts sees only the facts, so a batch can be checked after its counts are
 * gone. The checks run one after another and append to one list, which fixes the order of the
 * findings. Spectra are known by their index in the batch throughout, and a name is looked up only
 * when a text is built. AdvisedFitWidth applies the rule of the fit window check to a single
 * spectrum.
 */
#include "Checks.h"

#include <algorithm>
#include <cmath>
#include <map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "CorvalenError.h"
#include "Numbers.h"
#include "Statistics.h"
#include "TSpectrum.h"

namespace corvalen {

// The switch has no default, so a compiler can warn when a new enumerator lacks its name here.
const char* CheckName(TCheck check) noexcept {
    switch (check) {
        case TCheck::Reading: return "reading";
        case TCheck::BinaryEdges: return "binary_edges";
        case TCheck::NegativeCounts: return "negative_counts";
        case TCheck::InputCalibration: return "input_calibration";
        case TCheck::InputFwhm: return "input_fwhm";
        case TCheck::WideFitWindow: return "wide_fit_window";
        case TCheck::UntrustedMaximum: return "untrusted_maximum";
        case TCheck::MaximumPositions: return "maximum_positions";
        case TCheck::TotalCounts: return "total_counts";
        case TCheck::Lengths: return "lengths";
        case TCheck::ReadBack: return "read_back";
        case TCheck::TimeZero: return "time_zero";
        case TCheck::TypedConstants: return "typed_constants";
        case TCheck::MovedKeyValues: return "moved_key_values";
    }
    // Reached only by a value that matches none of the cases.
    return "lengths";
}

namespace {

// NaN fails both comparisons and is not counted. The limit here is zero, not -0.5 as in
// WrittenBelowZero, so -0.3 counts as a header byte value but not as a negative count.
bool LooksLikeHeaderBytes(double value) { return value < 0.0 || std::fabs(value) > EdgeValueLimit; }

// The value rounds to a count below zero when written (ties to even: -0.5 gives 0).
bool WrittenBelowZero(double value) { return value < -0.5; }

// Whether one of the channels 1 to n of v is WrittenBelowZero.
bool AnyWrittenBelowZero(const double* v, std::size_t n) {
    // Channel i is v[i], so v must hold n + 1 values; v[0] is not looked at.
    std::size_t i = 1;
#if defined(__SSE2__)
    const __m128d limit = _mm_set1_pd(-0.5);
    __m128d below = _mm_setzero_pd();
    // The condition means that i + 1 is still a channel: with n = 5 the pairs are 1-2 and 3-4, and
    // channel 5 is left to the plain loop. The results are gathered with OR and tested once after
    // the loop, since a negative value is rare and leaving early would seldom help.
    for (; i + 2 <= n + 1; i += 2) below = _mm_or_pd(below, _mm_cmplt_pd(_mm_loadu_pd(v + i), limit));
    if (_mm_movemask_pd(below) != 0) return true;
#endif
    // Goes on from where the pairs ended, or runs over every channel without SSE2.
    for (; i <= n; ++i)
        if (WrittenBelowZero(v[i])) return true;
    return false;
}

// The channel the running search "the first channel within EdgeValueLimit, then each one
// above the highest so far" ends on, 0 when no channel is within the limit.
std::size_t PeakChannel(const double* v, std::size_t n) {
#if defined(__SSE2__)
    // Nothing is above NaN, so a NaN first stays. Otherwise the search ends on the first
    // channel of the highest value within the limit (which NaN is not): that value is found
    // eight channels a step, then its first channel.
    std::size_t first = 1;
    while (first <= n && std::fabs(v[first]) > EdgeValueLimit) ++first;
    // The loop above passes a NaN, because a comparison with NaN is false; first is therefore
    // beyond n only when each channel exceeds the limit.
    if (first > n) return 0;
    // Must come before the vector search, which starts from v[first] and relies on that value
    // being a number.
    if (std::isnan(v[first])) return first;
    // Minus infinity stands in for a value beyond the limit or NaN, so it cannot win against the
    // finite v[first].
    const __m128d limit = _mm_set1_pd(EdgeValueLimit), lowest = _mm_set1_pd(-HUGE_VAL);
    // Clearing the sign bit gives the absolute value.
    const __m128d noSign = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    // The higher of high and the two values at p that are within the limit.
    const auto higher = [&](__m128d high, const double* p) {
        const __m128d x = _mm_loadu_pd(p);
        // The comparison is false for NaN, so NaN is masked out together with the values beyond
        // the limit.
        const __m128d within = _mm_cmple_pd(_mm_and_pd(x, noSign), limit);
        // Picks x where the mask is set and lowest elsewhere, then takes the maximum. No NaN
        // reaches _mm_max_pd, whose result would otherwise depend on the order of its operands.
        return _mm_max_pd(_mm_or_pd(_mm_and_pd(within, x), _mm_andnot_pd(within, lowest)), high);
    };
    // Four separate running maxima, so that the steps of one round do not wait for each other.
    // Starting all of them from v[first] makes the result a value that really occurs in the data.
    __m128d high0 = _mm_set1_pd(v[first]), high1 = high0, high2 = high0, high3 = high0;
    std::size_t i = first + 1;
    // The last channel read in a round is i + 7, so the condition keeps it at or below n.
    for (; i + 8 <= n + 1; i += 8) {
        high0 = higher(high0, v + i);
        high1 = higher(high1, v + i + 2);
        high2 = higher(high2, v + i + 4);
        high3 = higher(high3, v + i + 6);
    }
    double pair[2];
    _mm_storeu_pd(pair, _mm_max_pd(_mm_max_pd(high0, high1), _mm_max_pd(high2, high3)));
    double highest = pair[0] > pair[1] ? pair[0] : pair[1];
    // The channels left over after the last full round of eight, under the same limit.
    for (; i <= n; ++i)
        if (std::fabs(v[i]) <= EdgeValueLimit && v[i] > highest) highest = v[i];
    // Needs no upper bound: highest was read from a channel within the limit at or after first, so
    // an equal value is found. Going upward gives the first of several equal maxima, as the
    // running search does.
    for (std::size_t k = first;; ++k)
        if (std::fabs(v[k]) <= EdgeValueLimit && v[k] == highest) return k;
#else
    // 0 stands for "none yet", which is free to use because channels start at 1.
    std::size_t peak = 0;
    for (std::size_t i = 1; i <= n; ++i) {
        if (std::fabs(v[i]) > EdgeValueLimit) continue;
        // A NaN taken as the first peak stays, since no value compares greater than it; the SSE2
        // branch returns the same channel in that case.
        if (peak == 0 || v[i] > v[peak]) peak = i;
    }
    return peak;
#endif
}

// Walks down from the peak on both sides to the first channel below half height and interpolates
// the crossings. With channels 4 to 7 holding 2, 6, 10, 0 the half height is 5: the left crossing
// is 4 + 3/4 = 4.75, the right one 7 - 5/10 = 6.5, and the width 1.75 channels. Empty when there
// is no positive peak or when one side does not fall below half within the data.
std::optional<double> PeakFwhm(const TVect& data) {
    const std::size_t n = ChannelCount(data);
    const std::size_t peak = PeakChannel(data.Items().data(), n);
    // Written as a negated comparison so that a NaN peak is refused too.
    if (peak == 0 || !(data[peak] > 0.0)) return std::nullopt;
    const double half = data[peak] / 2.0;
    std::size_t lo = peak;
    while (lo >= 1 && data[lo] >= half) --lo;
    // lo has run through channel 1 without falling below half, so there is no left flank; index 0
    // is not a channel.
    if (lo == 0) return std::nullopt;
    std::size_t hi = peak;
    while (hi <= n && data[hi] >= half) ++hi;
    if (hi > n) return std::nullopt;
    // data[lo] < half <= data[lo + 1], and data[hi - 1] >= half > data[hi].
    const double left = double(lo) + (half - data[lo]) / (data[lo + 1] - data[lo]);
    // The divisor cannot be zero, because one neighbour lies below half and the other at or above
    // it.
    const double right = double(hi) - (half - data[hi]) / (data[hi - 1] - data[hi]);
    return right - left;
}

// The facts of a batch and how its spectra are named.
struct TFacts {
    // A view and a reference, not copies: the facts and the naming function must outlive this
    // object, which CheckFacts keeps only for the length of its own call.
    std::span<const TSpectrumFacts> FFacts;
    const TSpectrumNames& FNames;
    std::size_t size() const { return FFacts.size(); }
    bool empty() const { return FFacts.empty(); }
    const TSpectrumFacts& operator[](std::size_t i) const { return FFacts[i]; }
    auto begin() const { return FFacts.begin(); }
    auto end() const { return FFacts.end(); }
    std::string Name(std::size_t i) const { return FNames(i); }
};

// "1 spectrum (a)", "3 spectra (a, b, c)", "7 spectra (a, b, c and 4 more)".
std::string Spectra(const TFacts& facts, const std::vector<std::size_t>& which) {
    constexpr std::size_t Shown = 3;
    std::string text = std::to_string(which.size()) + (which.size() == 1 ? " spectrum (" : " spectra (");
    for (std::size_t k = 0; k < which.size() && k < Shown; ++k) {
        if (k > 0) text += ", ";
        text += facts.Name(which[k]);
    }
    if (which.size() > Shown) text += " and " + std::to_string(which.size() - Shown) + " more";
    return text + ")";
}

// A count as an output file writes it, or, beyond what a file can hold, as the number it is: a
// check only reports, whatever the values.
std::string AnyCount(double value) {
    // NaN and the infinities are written here, before any formatter sees them.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    try {
        return FormatCount(value);
    } catch (const CorvalenError&) {
        // FormatCount refuses by throwing; catching it here keeps one odd value from ending the
        // whole check.
        return FormatGeneral15(value);
    }
}

std::string Channels(std::size_t n) { return std::to_string(n) + (n == 1 ? " channel" : " channels"); }

std::string Number(double value) { return FormatGeneral5(value); }

// "0.05", or "0.025 to 0.05" when the values differ.
std::string Range(double lo, double hi) {
    // The texts are compared rather than the numbers, so two values that print alike are not shown
    // as a range from a number to itself.
    const std::string a = Number(lo), b = Number(hi);
    return a == b ? a : a + " to " + b;
}

// A tie goes away from zero: 3.25 becomes 32.5, then 33, then 3.3.
std::string OneDecimal(double value) { return FormatGeneral15(std::round(value * 10.0) / 10.0); }

// Unlike the checks that gather the batch into one finding, this gives one finding for each note,
// with the single spectrum it came from.
void CheckReading(const TFacts& facts, std::vector<TFinding>& findings) {
    for (std::size_t i = 0; i < facts.size(); ++i)
        for (const std::string& note : facts[i].FReadNotes) findings.push_back({TCheck::Reading, note, {i}});
}

void CheckBinaryEdges(const TFacts& facts, std::vector<TFinding>& findings) {
    TFinding f{TCheck::BinaryEdges, {}, {}};
    std::size_t leading = 0, trailing = 0;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        // MeasureSpectrum looks for edge values only in binary data that has not been shifted, so
        // other spectra have both numbers at zero.
        if (!facts[i].FBinary || facts[i].FLeadingEdge + facts[i].FTrailingEdge == 0) continue;
        f.FSpectra.push_back(i);
        leading += facts[i].FLeadingEdge;
        trailing += facts[i].FTrailingEdge;
    }
    if (f.FSpectra.empty()) return;
    f.FText = "values that look like header or trailer bytes (negative, or beyond 2^30) at the ends of " +
              Spectra(facts, f.FSpectra) + " read as binary: " + Channels(leading) +
              " at the start, " + std::to_string(trailing) +
              " at the end; check the leading and trailing byte counts";
    findings.push_back(std::move(f));
}

void CheckNegativeCounts(const TFacts& facts, std::vector<TFinding>& findings) {
    // Counts below zero in the input and those left after a shift are reported apart, so a mixed
    // batch can give two findings, the input first.
    for (const bool shifted : {false, true}) {
        TFinding f{TCheck::NegativeCounts, {}, {}};
        std::size_t channels = 0;
        double lowest = 0.0;
        for (std::size_t i = 0; i < facts.size(); ++i) {
            if (facts[i].FShifted != shifted || facts[i].FNegativeChannels == 0) continue;
            // The first spectrum found sets the value and later ones can only lower it. The test
            // for empty needs the list as it was, so the push_back must come after this line.
            lowest = f.FSpectra.empty() ? facts[i].FLowest : std::min(lowest, facts[i].FLowest);
            f.FSpectra.push_back(i);
            channels += facts[i].FNegativeChannels;
        }
        if (f.FSpectra.empty()) continue;
        f.FText = std::string("counts below zero ") + (shifted ? "after the shift in " : "in the input of ") +
                  Spectra(facts, f.FSpectra) + ": " + Channels(channels) + ", lowest " + AnyCount(lowest);
        findings.push_back(std::move(f));
    }
}

// Compares a typed constant with what the headers state. The member pointer selects the header
// field, so calibration and FWHM share the code; a spectrum whose header does not state the
// constant is passed over.
void CheckInputConstant(const TFacts& facts, TCheck check, const std::string& typed,
                        std::optional<double> TSpectrumFacts::*header, const char* what,
                        std::vector<TFinding>& findings) {
    double value = 0.0;
    try {
        value = StrToFloat(typed);
    } catch (const CorvalenError&) {
        // A typed text that is not a number cannot be compared, so it yields no finding here.
        return;
    }
    TFinding f{check, {}, {}};
    double lo = 0.0, hi = 0.0;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const std::optional<double>& given = facts[i].*header;
        if (!given) continue;
        const double scale = std::max(std::fabs(*given), std::fabs(value));
        // The tolerance is relative: 0.05 against 0.05000000001 differs by 1e-11, within 5e-11,
        // and counts as equal. With <= two zeros are equal as well, where scale is 0.
        if (std::fabs(*given - value) <= 1e-9 * scale) continue;
        lo = f.FSpectra.empty() ? *given : std::min(lo, *given);
        hi = f.FSpectra.empty() ? *given : std::max(hi, *given);
        f.FSpectra.push_back(i);
    }
    if (f.FSpectra.empty()) return;
    f.FText = std::string(what) + " " + typed + " to be written differs from the header of " +
              Spectra(facts, f.FSpectra) + (f.FSpectra.size() == 1 ? ", which says " : ", which say ") +
              Range(lo, hi);
    findings.push_back(std::move(f));
}

// A fit width of about twice the FWHM (in channels), within the range of fit widths.
double SuggestedFitWidth(double fwhm) {
    // An FWHM of 6.4 channels gives 2 x 6 = 12. Rounding before doubling keeps the width even,
    // unless a limit of the range takes its place.
    return std::clamp(2.0 * std::round(fwhm), double(MinFitWidth), double(MaxFitWidth));
}

// The fit window (fitWidth + 1 channels, fitWidth made even) is much wider than a peak of fwhm.
bool WindowMuchWider(double fwhm, std::int32_t fitWidth) {
    // The integer division makes the width even: 40 and 41 both give a window of 41 channels,
    // which is much wider than a peak whose FWHM is below 10.25.
    const double window = double(fitWidth / 2) * 2.0 + 1.0;
    return fwhm < window / 4.0;
}

void CheckWideFitWindow(const TFacts& facts, std::int32_t fitWidth,
                        std::vector<TFinding>& findings) {
    // Must stay the same formula as in WindowMuchWider, or the text would name another window than
    // the one that was judged.
    const double window = double(fitWidth / 2) * 2.0 + 1.0;
    TFinding f{TCheck::WideFitWindow, {}, {}};
    std::vector<double> widths;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        if (!facts[i].FFwhm || !WindowMuchWider(*facts[i].FFwhm, fitWidth)) continue;
        f.FSpectra.push_back(i);
        widths.push_back(*facts[i].FFwhm);
    }
    if (f.FSpectra.empty()) return;
    // widths has one entry for each spectrum in f.FSpectra, so after the return above it is not
    // empty and the iterators may be dereferenced.
    const auto [lo, hi] = std::minmax_element(widths.begin(), widths.end());
    std::string fwhm = OneDecimal(*lo);
    if (OneDecimal(*hi) != fwhm) fwhm += " to " + OneDecimal(*hi);
    // The median is taken over the affected spectra only; those whose peak suits the window have
    // no say in the suggested width.
    const double suggested = SuggestedFitWidth(Median(widths));
    f.FText = "the fit window of " + FormatGeneral15(window) + " channels is much wider than the peak (FWHM " +
              fwhm + " channels) in " + Spectra(facts, f.FSpectra) +
              ": the maximum is biased toward the tail; a fit width of about twice the FWHM suits "
              "these spectra (" + FormatGeneral15(suggested) + ")";
    findings.push_back(std::move(f));
}

// Values more than FarDeviations spreads from their median; the spread is the median absolute
// deviation, but at least `floor`, so that a batch of nearly equal values does not make every
// small difference far.
void CheckFar(const TFacts& facts, TCheck check, double TSpectrumFacts::*field,
              const char* what, const char* unit, bool poissonFloor, double floor,
              std::vector<TFinding>& findings) {
    // With too few spectra a median and its deviations say little about what is usual, so nothing
    // is reported.
    if (facts.size() < FewestForSpread) return;
    std::vector<double> values;
    values.reserve(facts.size());
    for (const auto& f : facts) values.push_back(f.*field);
    const double median = Median(values);
    double spread = std::max(MedianAbsoluteDeviation(values, median), floor);
    // For counts the spread is at least the Poisson standard deviation of the median: a median of
    // 10000 counts gives a spread of no less than 100, however closely the batch agrees.
    if (poissonFloor) spread = std::max(spread, std::sqrt(std::fabs(median)));
    TFinding f{check, {}, {}};
    // values[i] belongs to spectrum i, so the values must still be in batch order here.
    for (std::size_t i = 0; i < values.size(); ++i)
        if (std::fabs(values[i] - median) > FarDeviations * spread) f.FSpectra.push_back(i);
    if (f.FSpectra.empty()) return;
    f.FText = std::string(what) + " far from the batch median " + Number(median) + " in " +
              Spectra(facts, f.FSpectra) + ": more than " + FormatGeneral15(FarDeviations) +
              " median absolute deviations (" + Number(spread) + unit + ") off";
    findings.push_back(std::move(f));
}

// Why a maximum cannot be trusted, with the facts of its search.
std::string MaximumFault(const TSpectrumFacts& f, TMaximumFault fault) {
    const TMaximumSearch& s = f.FMaxSearch;
    const std::string at = Number(f.FMaxPosition);
    const std::string channel = std::to_string(s.FChannel);
    switch (fault) {
        case TMaximumFault::Marked:
            return "the parabola of channel " + channel + " has no vertex (-1)";
        case TMaximumFault::OutsideData:
            return at + " lies outside the channels 1 to " + std::to_string(s.FChannels) + " (channel " + channel + ")";
        case TMaximumFault::FarFromChannel:
            return at + " lies more than one channel from channel " + channel + ", whose parabola gave it";
        case TMaximumFault::OutsideSearch:
            return at + " lies outside the search from the steepest rise (channel " + std::to_string(s.FRise) +
                   ") to the steepest fall (channel " + std::to_string(s.FFall) + ")";
        // The caller skips None, so the empty text at the end does not reach a finding.
        case TMaximumFault::None: break;
    }
    return {};
}

void CheckUntrustedMaximum(const TFacts& facts, std::vector<TFinding>& findings) {
    constexpr std::size_t Shown = 3;
    TFinding f{TCheck::UntrustedMaximum, {}, {}};
    std::string details;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const TMaximumFault fault = JudgeMaximum(facts[i].FMaxPosition, facts[i].FMaxSearch);
        if (fault == TMaximumFault::None) continue;
        // Details are given for as many spectra as Spectra() names, so each name shown has its
        // reason; the two Shown constants should change together. The size is tested before the
        // push_back, which makes it the number already described.
        if (f.FSpectra.size() < Shown)
            details += (details.empty() ? "" : "; ") + facts.Name(i) + ": " + MaximumFault(facts[i], fault);
        f.FSpectra.push_back(i);
    }
    if (f.FSpectra.empty()) return;
    f.FText = "the maximum of " + Spectra(facts, f.FSpectra) + " cannot be trusted (" + details +
              "); try another fit width";
    findings.push_back(std::move(f));
}

void CheckLengths(const TFacts& facts, std::vector<TFinding>& findings) {
    if (facts.empty()) return;
    // The length most spectra have; among equally common ones the one met first.
    std::map<std::size_t, std::size_t> count;
    for (const auto& f : facts) ++count[f.FLength];
    if (count.size() == 1) return;
    std::size_t common = facts[0].FLength;
    // Only a strictly greater number replaces the choice, which keeps the length met first on a
    // tie. Lengths of 1025, 513, 1025 and 513 leave 1025 as the common one.
    for (const auto& f : facts)
        if (count[f.FLength] > count[common]) common = f.FLength;
    TFinding f{TCheck::Lengths, {}, {}};
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        if (facts[i].FLength == common) continue;
        // FLength includes the unused index 0, so there is one channel fewer: 1025 means 1024
        // channels. An empty spectrum is handled apart because 0 - 1 would wrap around in an
        // unsigned type.
        const std::size_t channels = facts[i].FLength == 0 ? 0 : facts[i].FLength - 1;
        lo = f.FSpectra.empty() ? channels : std::min(lo, channels);
        hi = f.FSpectra.empty() ? channels : std::max(hi, channels);
        f.FSpectra.push_back(i);
    }
    const std::size_t others = count[common];
    f.FText = "spectra of different lengths: " + std::to_string(common == 0 ? 0 : common - 1) +
              " channels in " + std::to_string(others) + (others == 1 ? " spectrum" : " spectra") +
              ", " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) + " in " +
              Spectra(facts, f.FSpectra);
    findings.push_back(std::move(f));
}

}  // namespace

// Copies what the checks need and passes over the channels for the rest. The sums below start from
// the default values of TSpectrumFacts, so those must be zero.
TSpectrumFacts MeasureSpectrum(const TSpectrum& spectrum) {
    TSpectrumFacts facts;
    facts.FLength = spectrum.FData.Length();
    facts.FShifted = spectrum.FShifted;
    facts.FBinary = spectrum.FMeasurement.FFormat == TFormat::Binary;
    facts.FMaxPosition = spectrum.FMaxPosition;
    facts.FMaxSearch = spectrum.FMaxSearch;
    facts.FInputCalibration = spectrum.FMeasurement.FInputCalibration;
    facts.FInputFwhm = spectrum.FMeasurement.FInputFwhm;
    facts.FReadNotes = spectrum.FMeasurement.FReadNotes;

    const TVect& data = spectrum.FData;
    const std::size_t n = ChannelCount(data);
    // Counts below zero are rare: a pass that only looks for one comes first.
    const bool anyNegative = AnyWrittenBelowZero(data.Items().data(), n);
    // Starting at n + 1 skips the loop when the first pass found nothing.
    for (std::size_t i = anyNegative ? 1 : n + 1; i <= n; ++i) {
        const double v = data[i];
        if (WrittenBelowZero(v)) {
            // The first negative channel sets the lowest value, so this must run before the
            // counter goes up.
            facts.FLowest = facts.FNegativeChannels == 0 ? v : std::min(facts.FLowest, v);
            ++facts.FNegativeChannels;
        }
    }
    // Header or trailer bytes are looked for in the data as read: a shift moves the counts and
    // its interpolation may leave small negative values where the counts were zero.
    if (facts.FBinary && !spectrum.FShifted) {
        // For data shorter than EdgeChannels the edge is the whole spectrum, and the loop over the
        // trailing end is then empty. With an edge of 4 and 6 channels, 1 to 4 count at the start
        // and 5 to 6 at the end.
        const std::size_t edge = std::min(EdgeChannels, n);
        for (std::size_t i = 1; i <= edge; ++i) facts.FLeadingEdge += LooksLikeHeaderBytes(data[i]);
        // The ends overlap for short data; the channels of the overlap count at the start only.
        for (std::size_t i = std::max(n - edge + 1, edge + 1); i <= n; ++i)
            facts.FTrailingEdge += LooksLikeHeaderBytes(data[i]);
    }
    facts.FTotal = TotalCounts(data);
    facts.FFwhm = PeakFwhm(data);
    return facts;
}

// Runs the checks in a fixed order and joins their findings. Nothing here reads a spectrum, so the
// facts may come from anywhere as long as names(i) fits all[i].
std::vector<TFinding> CheckFacts(std::span<const TSpectrumFacts> all, const TCheckSettings& settings,
                                 const TSpectrumNames& names) {
    const TFacts facts{all, names};
    std::vector<TFinding> findings;
    CheckReading(facts, findings);
    CheckBinaryEdges(facts, findings);
    CheckNegativeCounts(facts, findings);
    // When the constants come from the input, typed values only fill gaps, so the gaps are
    // reported; otherwise the typed values are compared with the headers.
    if (settings.FIncludeConstants && settings.FConstantsFromInput) {
        // Each spectrum is named under what it lacks: a file that states its channel width (and
        // no FWHM) gets its own calibration and the typed FWHM.
        TFinding f{TCheck::TypedConstants, {}, {}};
        // A spectrum goes into exactly one of the three groups, while f.FSpectra holds them all in
        // batch order.
        std::vector<std::size_t> neither, noCalibration, noFwhm;
        for (std::size_t i = 0; i < facts.size(); ++i) {
            const bool calibration = facts[i].FInputCalibration.has_value();
            const bool fwhm = facts[i].FInputFwhm.has_value();
            if (calibration && fwhm) continue;
            f.FSpectra.push_back(i);
            (!calibration && !fwhm ? neither : calibration ? noFwhm : noCalibration).push_back(i);
        }
        // Adds one clause for a group to the text, with a semicolon when another clause stands
        // before it; an empty group adds nothing.
        const auto part = [&](const std::vector<std::size_t>& which, const std::string& lacks,
                              const char* written) {
            if (which.empty()) return;
            if (!f.FText.empty()) f.FText += "; ";
            f.FText += "no " + lacks + " of their own in " + Spectra(facts, which) + ": the typed " +
                       written + " written there";
        };
        part(neither, "calibration or FWHM", "ones are");
        part(noCalibration, "calibration", "one is");
        part(noFwhm, "FWHM", "one is");
        // Tests the list rather than the text, though both are filled together: each spectrum in
        // f.FSpectra is also in a group that gave a clause.
        if (!f.FSpectra.empty()) findings.push_back(std::move(f));
    } else if (settings.FIncludeConstants) {
        CheckInputConstant(facts, TCheck::InputCalibration, settings.FCalibration,
                           &TSpectrumFacts::FInputCalibration, "the calibration", findings);
        CheckInputConstant(facts, TCheck::InputFwhm, settings.FFwhm, &TSpectrumFacts::FInputFwhm,
                           "the FWHM", findings);
    }
    CheckWideFitWindow(facts, settings.FFitWidth, findings);
    CheckUntrustedMaximum(facts, findings);
    // The floor of 0.1 channel keeps a well aligned batch, whose positions differ only by
    // hundredths, from being flagged.
    CheckFar(facts, TCheck::MaximumPositions, &TSpectrumFacts::FMaxPosition, "maximum positions",
             " channels", false, 0.1, findings);
    // The floor of one count matters when the median is near zero, where its square root gives
    // next to no spread.
    CheckFar(facts, TCheck::TotalCounts, &TSpectrumFacts::FTotal, "total counts", "", true, 1.0, findings);
    CheckLengths(facts, findings);
    return findings;
}

// Measures all spectra first, then checks the facts. The pointers must not be null, and the names
// are read from the spectra while CheckFacts runs, so the spectra must stay in place until it
// returns.
std::vector<TFinding> CheckSpectra(std::span<const TSpectrum* const> spectra, const TCheckSettings& settings) {
    std::vector<TSpectrumFacts> facts;
    facts.reserve(spectra.size());
    for (const TSpectrum* s : spectra) facts.push_back(MeasureSpectrum(*s));
    return CheckFacts(facts, settings, [&](std::size_t i) { return spectra[i]->FName; });
}

// Returns fitWidth unchanged when the data have no measurable peak or the window suits it. For an
// FWHM of 6 and a width of 40, 6 is below 41 / 4 = 10.25, so 12 is advised if the range of fit
// widths allows it.
std::int32_t AdvisedFitWidth(const TVect& data, std::int32_t fitWidth) {
    const std::optional<double> fwhm = PeakFwhm(data);
    if (!fwhm || !WindowMuchWider(*fwhm, fitWidth)) return fitWidth;
    return static_cast<std::int32_t>(SuggestedFitWidth(*fwhm));
}

}  // namespace corvalen
