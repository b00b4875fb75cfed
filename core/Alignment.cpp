#include "Alignment.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "Numbers.h"
#include "TSpectrum.h"

namespace corvalen {

const char* AlignmentName(TAlignment alignment) noexcept {
    return alignment == TAlignment::Template ? "template" : "parabola";
}

std::optional<TAlignment> AlignmentByName(std::string_view name) noexcept {
    if (name == "parabola") return TAlignment::Parabola;
    if (name == "template") return TAlignment::Template;
    return std::nullopt;
}

// ---- the spline ----------------------------------------------------------------------------

TCubicSpline::TCubicSpline(std::vector<double> values) : FValues(std::move(values)) {
    const std::size_t n = FValues.size();
    FSecond.assign(n, 0.0);
    if (n < 3) return;
    // Natural ends; the tridiagonal system 1 4 1 of unit spacing, solved by elimination.
    std::vector<double> diag(n, 4.0), rhs(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) rhs[i] = 6.0 * (FValues[i + 1] - 2.0 * FValues[i] + FValues[i - 1]);
    for (std::size_t i = 2; i + 1 < n; ++i) {
        const double m = 1.0 / diag[i - 1];
        diag[i] -= m;
        rhs[i] -= m * rhs[i - 1];
    }
    for (std::size_t i = n - 2; i >= 1; --i) {
        FSecond[i] = (rhs[i] - (i + 2 < n ? FSecond[i + 1] : 0.0)) / diag[i];
        if (i == 1) break;
    }
}

void TCubicSpline::Evaluate(double x, double& value, double& slope, double& curvature) const noexcept {
    const std::size_t n = FValues.size();
    if (n == 0) {
        value = slope = curvature = 0.0;
        return;
    }
    if (n == 1) {
        value = FValues[0];
        slope = curvature = 0.0;
        return;
    }
    x = std::clamp(x, 0.0, double(n - 1));
    std::size_t k = static_cast<std::size_t>(x);
    if (k >= n - 1) k = n - 2;
    const double b = x - double(k), a = 1.0 - b;
    const double y0 = FValues[k], y1 = FValues[k + 1], m0 = FSecond[k], m1 = FSecond[k + 1];
    value = a * y0 + b * y1 + ((a * a * a - a) * m0 + (b * b * b - b) * m1) / 6.0;
    slope = y1 - y0 + ((1.0 - 3.0 * a * a) * m0 + (3.0 * b * b - 1.0) * m1) / 6.0;
    curvature = a * m0 + b * m1;
}

double TCubicSpline::operator()(double x) const noexcept {
    double v, s, c;
    Evaluate(x, v, s, c);
    return v;
}

// ---- excerpts ------------------------------------------------------------------------------

std::optional<double> HalfHeightWidth(std::span<const double> values) {
    if (values.size() < 3) return std::nullopt;
    const std::size_t peak =
        static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
    const double half = values[peak] / 2.0;
    if (!(half > 0.0)) return std::nullopt;
    std::size_t lo = peak, hi = peak;
    while (lo > 0 && values[lo] >= half) --lo;
    while (hi + 1 < values.size() && values[hi] >= half) ++hi;
    if (values[lo] >= half || values[hi] >= half) return std::nullopt;
    const double left = double(lo) + (half - values[lo]) / (values[lo + 1] - values[lo]);
    const double right = double(hi) - (half - values[hi]) / (values[hi - 1] - values[hi]);
    return right - left;
}

TPeakExcerpt ExcerptPeak(const TVect& data, double maxPosition, std::optional<double> channelWidth) {
    TPeakExcerpt peak;
    peak.FMaxPosition = maxPosition;
    peak.FChannelWidth = channelWidth;
    const std::int64_t n = static_cast<std::int64_t>(ChannelCount(data));
    if (n < 1 || !std::isfinite(maxPosition)) return peak;
    const double* v = data.Data();
    // The width of the highest peak, measured on the channels themselves.
    peak.FFwhm = HalfHeightWidth(std::span<const double>(v + 1, static_cast<std::size_t>(n)));
    const double width = peak.FFwhm.value_or(0.0);
    const double below = 8.0 * width + 24.0, above = 16.0 * width + 24.0;
    const std::int64_t first = std::max<std::int64_t>(1, std::int64_t(std::floor(std::max(maxPosition - below, -1e18))));
    const std::int64_t last = std::min<std::int64_t>(n, std::int64_t(std::ceil(std::min(maxPosition + above, 1e18))));
    peak.FFirst = first;
    if (last >= first) peak.FCounts.assign(v + first, v + last + 1);
    return peak;
}

TPeakExcerpt ExcerptPeak(const TSpectrum& spectrum, double maxPosition) {
    const auto& calibration = spectrum.FMeasurement.FInputCalibration;
    TPeakExcerpt peak = ExcerptPeak(
        spectrum.FData, maxPosition,
        calibration ? std::optional<double>(*calibration * spectrum.FBinning) : std::nullopt);
    peak.FBinning = spectrum.FBinning;
    return peak;
}

namespace {

// Runs work(i) for i in [0, count) on up to jobs threads.
template <class Work>
void ForEachIndex(std::size_t count, unsigned jobs, const Work& work) {
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::max(1u, jobs), count));
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
        });
}

// Fitted channels relative to the time zero, in reference FWHM: the whole rise and the peak, and
// the start of the lifetime tail. Most of what the counts tell of the time zero lies on the rise;
// the farther tail adds little precision but follows the sample's lifetimes, so that a spectrum
// whose lifetimes differ from the batch's would be pulled along with them (measured in the
// alignment benchmark: a tail of 3 to 6 FWHM gains a few per cent in spread and adds a third
// to that pull; half a FWHM halves the pull but costs some 20 % in spread).
constexpr double RegionBelowFwhm = 3.0;
constexpr double RegionAboveFwhm = 1.5;
// The most references built, and the change of a pass that counts as standing still: its root
// mean square in that of the uncertainties.
constexpr int MaxPasses = 8;
constexpr double StillFraction = 0.01;
// How far (channels) a time zero may move from where the reference put the spectrum.
constexpr double Reach = 4.0;

double SplinePosition(const TPeakExcerpt& peak, double channel) { return channel - double(peak.FFirst); }

// The spectrum's counts, by its spline, at the whole positions first .. first + size - 1 of the
// common scale, on which its channel c lies at c - shift.
std::vector<double> MovedCounts(const TPeakExcerpt& peak, const TCubicSpline& spline, double shift,
                                std::int64_t first, std::size_t size) {
    std::vector<double> moved(size);
    for (std::size_t j = 0; j < size; ++j) moved[j] = spline(SplinePosition(peak, double(first + std::int64_t(j)) + shift));
    return moved;
}

double Det3(const double M[3][3]) {
    return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
           M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
}

// Whether the symmetric M is positive definite (its leading minors).
bool Definite3(const double M[3][3]) {
    return M[0][0] > 0 && M[0][0] * M[1][1] - M[0][1] * M[1][0] > 0 && Det3(M) > 0;
}

// x = M^-1 g by Cramer's rule; false when M is singular.
bool Solve3(const double M[3][3], const double g[3], double x[3]) {
    const double d = Det3(M);
    if (!(std::fabs(d) > 0.0) || !std::isfinite(d)) return false;
    for (int a = 0; a < 3; ++a) {
        double C[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) C[r][c] = c == a ? g[r] : M[r][c];
        x[a] = Det3(C) / d;
    }
    return true;
}

struct TFitOutcome {
    TTimeZero FResult;
    double FShift = 0.0;
};

// The Poisson likelihood fit of counts[first..last] (spectrum channels) as
// scale * reference(channel - shift - refFirst) + background, from shift0.
TFitOutcome FitShift(const TPeakExcerpt& peak, const TCubicSpline& reference, std::int64_t refFirst,
                     std::int64_t first, std::int64_t last, double shift0, double width) {
    TFitOutcome out;
    TTimeZero& r = out.FResult;
    r.FFirst = first;
    r.FLast = last;
    if (last - first < 3) {  // nothing to fit: no clear optimum
        r.FClear = false;
        out.FShift = shift0;
        return out;
    }
    const std::size_t m = static_cast<std::size_t>(last - first + 1);
    std::vector<double> counts(m), value(m), slope(m), curve(m);
    for (std::size_t i = 0; i < m; ++i) counts[i] = peak.FCounts[static_cast<std::size_t>(first + std::int64_t(i) - peak.FFirst)];

    const auto place = [&](double shift) {
        for (std::size_t i = 0; i < m; ++i)
            reference.Evaluate(double(first + std::int64_t(i)) - shift - double(refFirst), value[i], slope[i], curve[i]);
    };
    const auto likelihood = [&](double scale, double background) {
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) {
            const double mu = scale * value[i] + background;
            if (!(mu > 0.0)) {
                if (counts[i] > 0.0 || mu < 0.0) return -std::numeric_limits<double>::infinity();
                continue;
            }
            sum += counts[i] * std::log(mu) - mu;
        }
        return sum;
    };

    // Start: scale and background by least squares at the starting shift.
    double shift = shift0;
    place(shift);
    double sv = 0, svv = 0, sc = 0, svc = 0;
    for (std::size_t i = 0; i < m; ++i) {
        sv += value[i];
        svv += value[i] * value[i];
        sc += counts[i];
        svc += value[i] * counts[i];
    }
    const double det = svv * double(m) - sv * sv;
    double scale = det > 0 ? (svc * double(m) - sv * sc) / det : 0.0;
    double background = det > 0 ? (svv * sc - sv * svc) / det : 0.0;
    if (!(scale > 0.0)) scale = sv > 0 ? sc / sv : 1.0;
    double minValue = *std::min_element(value.begin(), value.end());
    if (!(scale * minValue + background > 0.0)) background = std::max(0.0, -scale * minValue) + 1e-3 * sc / double(m);

    bool converged = false;
    double level = likelihood(scale, background);
    for (int iteration = 0; iteration < 100 && std::isfinite(level); ++iteration) {
        // Newton on (shift, scale, background) with the observed curvature where it is
        // definite, else a Fisher scoring step.
        double g[3] = {0, 0, 0}, J[3][3] = {}, H[3][3] = {};
        for (std::size_t i = 0; i < m; ++i) {
            const double mu = scale * value[i] + background;
            if (!(mu > 0.0)) continue;
            const double d[3] = {-scale * slope[i], value[i], 1.0};
            const double w = counts[i] / mu - 1.0;
            const double k = counts[i] / (mu * mu);
            for (int a = 0; a < 3; ++a) {
                g[a] += w * d[a];
                for (int b = 0; b < 3; ++b) {
                    J[a][b] += d[a] * d[b] / mu;
                    H[a][b] += k * d[a] * d[b];
                }
            }
            H[0][0] -= w * scale * curve[i];
            H[0][1] += w * slope[i];
            H[1][0] += w * slope[i];
        }
        double step[3];
        if (!Solve3(Definite3(H) ? H : J, g, step)) break;
        if (std::fabs(step[0]) < 1e-7) {
            converged = true;
            break;
        }
        // Never more than a channel at a time, and never beyond the reach.
        double t = std::min(1.0, 1.0 / std::fabs(step[0]));
        bool accepted = false;
        for (int halving = 0; halving < 60 && !accepted; ++halving, t *= 0.5) {
            const double s2 = shift + t * step[0];
            if (std::fabs(s2 - shift0) > Reach) continue;
            place(s2);
            const double l2 = likelihood(scale + t * step[1], background + t * step[2]);
            if (l2 >= level) {
                shift = s2;
                scale += t * step[1];
                background += t * step[2];
                level = l2;
                accepted = true;
            }
        }
        if (!accepted) {
            converged = std::fabs(step[0]) < 1e-5;
            break;
        }
    }
    place(shift);

    // The curvature of the log-likelihood at the optimum (observed information).
    double I[3][3] = {};
    double own = 0.0, ref = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double mu = scale * value[i] + background;
        if (!(mu > 0.0)) continue;
        const double d[3] = {-scale * slope[i], value[i], 1.0};
        const double k = counts[i] / (mu * mu);
        const double w = counts[i] / mu - 1.0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) I[a][b] += k * d[a] * d[b];
        I[0][0] -= w * scale * curve[i];
        I[0][1] += w * slope[i];
        I[1][0] += w * slope[i];
        own += counts[i];
        ref += std::max(0.0, value[i]);
    }
    const double minor = I[1][1] * I[2][2] - I[1][2] * I[2][1];
    const double detI = I[0][0] * minor - I[0][1] * (I[1][0] * I[2][2] - I[1][2] * I[2][0]) +
                        I[0][2] * (I[1][0] * I[2][1] - I[1][1] * I[2][0]);
    const bool definite = I[0][0] > 0 && I[0][0] * I[1][1] - I[0][1] * I[1][0] > 0 && detI > 0;
    double sd = definite ? std::sqrt(minor / detI) : std::numeric_limits<double>::infinity();
    // The reference's own noise adds to the spectrum's, in the ratio of their counts.
    if (ref > 0 && own > 0) sd *= std::sqrt(1.0 + own / ref);
    r.FTimeZeroSd = std::isfinite(sd) ? sd : 0.0;
    r.FScale = scale;
    r.FBackground = background;
    r.FClear = converged && definite && scale > 0.0 && std::isfinite(sd) && sd < width / 4.0 &&
               std::fabs(shift - shift0) < Reach;
    out.FShift = shift;
    return out;
}


}  // namespace

std::string UnclearTimeZeroText(std::span<const std::string> names, std::span<const std::size_t> which) {
    std::string text = which.size() == 1 ? "1 spectrum has" : std::to_string(which.size()) + " spectra have";
    text += " no clear time zero (the template's likelihood has no clear optimum): ";
    for (std::size_t i = 0; i < which.size() && i < 3; ++i) {
        if (i) text += ", ";
        text += which[i] < names.size() ? names[which[i]] : std::to_string(which[i] + 1);
    }
    if (which.size() > 3) text += ", ...";
    return text;
}

TTemplateAlignment AlignByTemplate(std::span<const TPeakExcerpt> peaks, unsigned jobs) {
    const std::size_t count = peaks.size();
    if (count < 2) throw TAlignmentRefusal("Template alignment needs at least two spectra", std::nullopt);

    // One channel width for the whole batch, where the files state it.
    std::optional<std::size_t> widthOf;
    for (std::size_t k = 0; k < count; ++k) {
        const auto& w = peaks[k].FChannelWidth;
        if (!w) continue;
        if (!widthOf) {
            widthOf = k;
        } else if (std::fabs(*w - *peaks[*widthOf].FChannelWidth) > 1e-9 * std::fabs(*w)) {
            throw TAlignmentRefusal("Spectra of different channel widths cannot be aligned by template: " +
                                        FormatGeneral(*peaks[*widthOf].FChannelWidth, 15) + " ns and " +
                                        FormatGeneral(*w, 15) + " ns per channel",
                                    k);
        }
    }
    for (std::size_t k = 1; k < count; ++k)
        if (peaks[k].FBinning != peaks[0].FBinning)
            throw TAlignmentRefusal("Spectra of different channel widths cannot be aligned by template: binned by " +
                                        std::to_string(peaks[0].FBinning) + " and by " +
                                        std::to_string(peaks[k].FBinning),
                                    k);
    for (std::size_t k = 0; k < count; ++k) {
        const TPeakExcerpt& p = peaks[k];
        if (!p.FFwhm || p.FCounts.size() < 8 || !std::isfinite(p.FMaxPosition))
            throw TAlignmentRefusal("No peak to align by template: the spectrum has no maximum with two flanks", k);
        // Counts above the background within one FWHM of the maximum.
        const std::size_t n = p.FCounts.size();
        double head = 0, tail = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            head += p.FCounts[i];
            tail += p.FCounts[n - 1 - i];
        }
        const double background = std::min(head, tail) / 8.0;
        double peakCounts = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double c = double(p.FFirst + std::int64_t(i));
            if (std::fabs(c - p.FMaxPosition) <= *p.FFwhm) peakCounts += p.FCounts[i] - background;
        }
        if (!(peakCounts >= MinPeakCounts))
            throw TAlignmentRefusal("Too few counts in the peak to align by template: " +
                                        FormatGeneral(std::max(0.0, std::round(peakCounts)), 15) + " (at least " +
                                        FormatGeneral(MinPeakCounts, 15) + ")",
                                    k);
    }

    std::vector<TCubicSpline> splines(count);
    ForEachIndex(count, jobs, [&](std::size_t k) { splines[k] = TCubicSpline(peaks[k].FCounts); });

    double common = 0.0;
    for (const auto& p : peaks) common += p.FMaxPosition;
    common /= double(count);

    std::vector<double> positions(count);
    for (std::size_t k = 0; k < count; ++k) positions[k] = peaks[k].FMaxPosition;

    TTemplateAlignment result;
    result.FTimeZeros.resize(count);
    std::vector<TFitOutcome> outcomes(count);

    // The reference is rebuilt from the time zeros it gave until they stand still. In a large
    // batch one rebuild does it; in a small one each spectrum's reference (the others) carries the
    // others' errors, which shrink about as 1 / (spectra - 1) a rebuild.
    for (int pass = 0; pass < MaxPasses; ++pass) {
        // The common scale: channel c of spectrum k lies at c - (position[k] - common).
        std::int64_t lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
        std::size_t loBy = 0, hiBy = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const double shift = positions[k] - common;
            const auto& p = peaks[k];
            const std::int64_t a = std::int64_t(std::ceil(double(p.FFirst) - shift));
            const std::int64_t b = std::int64_t(std::floor(double(p.FFirst) + double(p.FCounts.size() - 1) - shift));
            if (a > lo) lo = a, loBy = k;
            if (b < hi) hi = b, hiBy = k;
        }
        if (hi - lo < 8) throw TAlignmentRefusal("The peak lies too near the end of the data to align by template", loBy);
        const std::size_t size = static_cast<std::size_t>(hi - lo + 1);

        // The sum, in fixed groups so that the bits do not depend on the threads.
        constexpr std::size_t Group = 32;
        const std::size_t groups = (count + Group - 1) / Group;
        std::vector<std::vector<double>> partial(groups);
        ForEachIndex(groups, jobs, [&](std::size_t g) {
            std::vector<double> sum(size, 0.0);
            for (std::size_t k = g * Group; k < std::min(count, (g + 1) * Group); ++k) {
                const auto moved = MovedCounts(peaks[k], splines[k], positions[k] - common, lo, size);
                for (std::size_t j = 0; j < size; ++j) sum[j] += moved[j];
            }
            partial[g] = std::move(sum);
        });
        std::vector<double> reference(size, 0.0);
        for (const auto& part : partial)
            for (std::size_t j = 0; j < size; ++j) reference[j] += part[j];

        const auto fwhm = HalfHeightWidth(reference);
        if (!fwhm) throw TAlignmentRefusal("No peak to align by template: the batch's sum has no maximum with two flanks", std::nullopt);
        const double width = *fwhm;
        // Where the reference peaks on the common scale.
        const double peakAt = double(lo) + double(std::max_element(reference.begin(), reference.end()) - reference.begin());
        const double below = RegionBelowFwhm * width, above = RegionAboveFwhm * width;
        // As much of the region as every spectrum has, but at least one FWHM of rise and half
        // of one beyond the peak.
        const double regionLo = std::max(std::min(common, peakAt) - below, double(lo) + Reach + 1);
        const double regionHi = std::min(std::max(common, peakAt) + above, double(hi) - Reach - 1);
        if (regionLo > std::min(common, peakAt) - width || regionHi < std::max(common, peakAt) + 0.5 * width)
            throw TAlignmentRefusal("The peak lies too near the end of the data to align by template",
                                    regionLo > std::min(common, peakAt) - width ? loBy : hiBy);
        result.FReferenceFwhm = width;
        result.FRegionBelow = common - regionLo;
        result.FRegionAbove = regionHi - common;

        ForEachIndex(count, jobs, [&](std::size_t k) {
            const auto& p = peaks[k];
            const double shift0 = positions[k] - common;
            // The reference without this spectrum.
            std::vector<double> others = reference;
            const auto own = MovedCounts(p, splines[k], shift0, lo, size);
            for (std::size_t j = 0; j < size; ++j) others[j] -= own[j];
            const TCubicSpline spline(std::move(others));
            const std::int64_t first = std::max<std::int64_t>(p.FFirst, std::int64_t(std::ceil(regionLo + shift0)));
            const std::int64_t last = std::min<std::int64_t>(p.FFirst + std::int64_t(p.FCounts.size()) - 1,
                                                             std::int64_t(std::floor(regionHi + shift0)));
            outcomes[k] = FitShift(p, spline, lo, first, last, shift0, width);
            TTimeZero& t = outcomes[k].FResult;
            t.FTimeZero = common + outcomes[k].FShift;
            // Counts beyond what doubles hold give no number: no clear optimum, and the start.
            if (!std::isfinite(t.FTimeZero) || !std::isfinite(t.FTimeZeroSd) || !std::isfinite(t.FScale) ||
                !std::isfinite(t.FBackground)) {
                t = TTimeZero{positions[k], 0.0, false, 0.0, 0.0, t.FFirst, t.FLast};
            }
        });
        // An unclear time zero does not move its spectrum in the rebuilt reference.
        double moves = 0.0, variances = 0.0;
        for (std::size_t k = 0; k < count; ++k) {
            if (!outcomes[k].FResult.FClear) continue;
            moves += std::pow(positions[k] - outcomes[k].FResult.FTimeZero, 2);
            variances += std::pow(outcomes[k].FResult.FTimeZeroSd, 2);
            positions[k] = outcomes[k].FResult.FTimeZero;
        }
        result.FPasses = pass + 1;
        if (pass > 0 && !(moves > StillFraction * StillFraction * variances)) break;
    }
    double offset = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
        result.FTimeZeros[k] = outcomes[k].FResult;
        offset += peaks[k].FMaxPosition - outcomes[k].FResult.FTimeZero;
    }
    result.FCommonOffset = offset / double(count);
    return result;
}

}  // namespace corvalen
