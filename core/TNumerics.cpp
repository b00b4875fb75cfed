#include "TNumerics.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "CorvalenError.h"
#include "TSpectrum.h"

// The fast fit and the plain fit must agree bit for bit, so every window sum keeps its own
// ascending order of addition and every determinant is formed in 80-bit extended precision in
// the same order of operations. The fast fit only avoids repeated work: the abscissa power
// sums and the parts of the determinants built from them depend on n alone and are kept from
// one fit to the next, and the data sums of neighbouring windows are added side by side in
// vector registers (each lane one window, its terms in ascending order). Zero padding outside
// 1..n changes no sum: a sum that starts at +0 never becomes -0, and s + 0 == s otherwise.

namespace corvalen {

namespace {

constexpr int kFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
constexpr double kFlatLimit = 1e-10;
constexpr std::size_t kBlock = 32;  // windows per block of the widest kernel

[[noreturn]] void Fail(const char* message) { throw CorvalenError(message); }

double CheckedQuotient(double numerator, double denominator) {
    if (denominator == 0.0) Fail(numerator == 0.0 ? msg::InvalidOperation : msg::DivisionByZero);
    const double q = numerator / denominator;
    if (!std::isfinite(q)) Fail(msg::Overflow);
    return q;
}

double CheckedDouble(long double x) {
    const double d = static_cast<double>(x);
    if (!std::isfinite(d)) Fail(msg::Overflow);
    return d;
}

double Checked(double x) {
    if (!std::isfinite(x)) Fail(msg::Overflow);
    return x;
}

// The vector helpers below are inlined into their kernels only, so the ABI of a wide vector
// return never matters (the warning comes where their instances are emitted, at the end).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double v4d __attribute__((vector_size(32)));
typedef double v2d __attribute__((vector_size(16)));

// out[w] = base[w] + base[w + 1] + ... + base[w + span - 1], added from +0 in this order,
// for w in [0, count); count is a multiple of G. Each vector lane is one window.
template <typename Vec, int G>
__attribute__((always_inline)) inline void WindowSumsKernel(const double* base, std::size_t count,
                                                            std::size_t span, double* out) {
    constexpr int L = static_cast<int>(sizeof(Vec) / sizeof(double));
    constexpr int V = G / L;
    for (std::size_t w = 0; w < count; w += G) {
        Vec acc[V];
        for (int q = 0; q < V; ++q) acc[q] = Vec{} ;
        const double* p = base + w;
        for (std::size_t k = 0; k < span; ++k) {
#pragma GCC unroll 8
            for (int q = 0; q < V; ++q) {
                Vec term;
                std::memcpy(&term, p + k + L * q, sizeof term);
                acc[q] += term;
            }
        }
        for (int q = 0; q < V; ++q) std::memcpy(out + w + L * q, &acc[q], sizeof acc[q]);
    }
}

__attribute__((target("avx2"))) void WindowSumsAvx2(const double* base, std::size_t count,
                                                    std::size_t span, double* out) {
    WindowSumsKernel<v4d, 32>(base, count, span, out);
}

void WindowSumsBase(const double* base, std::size_t count, std::size_t span, double* out) {
    WindowSumsKernel<v2d, 16>(base, count, span, out);
}

// The same sums as WindowSums where every term is an integer and every sum of span + 1 terms
// stays below 2^53 in magnitude: then each window's sum and each partial sum on the way are
// exact, whatever the order of addition, so a window is its neighbour's sum with one term added
// and one taken off. Starting from +0, no sum becomes -0 here either (a sum s plus a
// difference -s gives +0, and +0 plus -0 is +0). C columns go side by side, each its own chain
// of additions.
template <std::size_t C>
void RunningWindowSums(const std::array<const double*, C>& columns, std::size_t count, std::size_t span,
                       const std::array<double*, C>& sums) {
    // Exact sums allow any order: a window is its neighbour's sum plus the difference of the
    // term that comes and the one that goes (itself exact, so that each addition waits for one
    // other only), and the windows go in two runs side by side, each its own chain.
    std::array<const double*, C> comes, goes;
    std::array<double*, C> out = sums;
    for (std::size_t c = 0; c < C; ++c) {
        comes[c] = columns[c] + span - 1;
        goes[c] = columns[c] - 1;
    }
    const std::size_t half = count / 2;  // the second run's first window
    std::array<double, C> first{}, second{};
    for (std::size_t k = 0; k < span; ++k)
        for (std::size_t c = 0; c < C; ++c) {
            first[c] += columns[c][k];
            second[c] += columns[c][half + k];
        }
    for (std::size_t c = 0; c < C; ++c) {
        out[c][0] = first[c];
        out[c][half] = second[c];
    }
    std::size_t w = 1, v = half + 1;
    for (; w < half; ++w, ++v) {
#pragma GCC unroll 3
        for (std::size_t c = 0; c < C; ++c) {
            first[c] += comes[c][w] - goes[c][w];
            second[c] += comes[c][v] - goes[c][v];
            out[c][w] = first[c];
            out[c][v] = second[c];
        }
    }
    for (; v < count; ++v)
        for (std::size_t c = 0; c < C; ++c) {
            second[c] += comes[c][v] - goes[c][v];
            out[c][v] = second[c];
        }
}

// Whether the terms of a column allow the running sums: all integers (checked by the caller)
// whose largest magnitude, times span + 1, stays below 2^53.
bool ExactRunning(double largest, std::size_t span) {
    constexpr double kExact = 9007199254740992.0;  // 2^53
    return largest * static_cast<double>(span + 1) < kExact * 0.5;
}

// v is an integer (for |v| below 2^51; larger values fail ExactRunning anyway).
inline bool Integral(double v) {
    constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52
    return (v + kRound) - kRound == v;
}

using WindowSumsFunction = void (*)(const double*, std::size_t, std::size_t, double*);

WindowSumsFunction PickWindowSums() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? WindowSumsAvx2 : WindowSumsBase;
}

WindowSumsFunction WindowSums = PickWindowSums();

// The lean fit's padded columns of channels 1..n (out[i] for channel i): v x^2, v x and v, with
// whether every value is finite, whether all are integers, and the largest magnitude (of the
// finite ones; a value that is not finite makes the rest moot).
struct TFillResult {
    bool finite, integral;
    double largest;
};

template <typename Vec>
__attribute__((always_inline)) inline TFillResult FillKernel(const double* data, std::size_t n, double* x2y,
                                                              double* xy, double* v) {
    constexpr std::size_t L = sizeof(Vec) / sizeof(double);
    using Mask = decltype(Vec{} < Vec{});
    constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52, as in Integral
    constexpr double kMax = std::numeric_limits<double>::max();
    Vec largest{}, x, step, round, most;
    Mask fine;
    for (std::size_t q = 0; q < L; ++q) {
        x[q] = static_cast<double>(q + 1);
        step[q] = static_cast<double>(L);
        round[q] = kRound;
        most[q] = kMax;
        fine[q] = -1;
    }
    std::size_t i = 1;
    for (; i + L <= n + 1; i += L) {
        Vec y;
        std::memcpy(&y, data + i, sizeof y);
        const Vec a = y < Vec{} ? -y : y;
        fine &= (a <= most) & (((y + round) - round) == y);
        largest = largest < a ? a : largest;
        const Vec p2 = y * (x * x), p1 = y * x;
        std::memcpy(x2y + i, &p2, sizeof p2);
        std::memcpy(xy + i, &p1, sizeof p1);
        std::memcpy(v + i, &y, sizeof y);
        x += step;
    }
    TFillResult r{true, true, 0.0};
    for (std::size_t q = 0; q < L; ++q) {
        // A lane that failed either test: say which by testing its values again below.
        r.largest = std::max(r.largest, largest[q]);
        if (fine[q] == 0) r.finite = r.integral = false;
    }
    if (!r.finite) {
        // Tell the two apart the plain way (rare: the fit then goes another path anyway).
        r = {true, true, 0.0};
        i = 1;
    }
    for (; i <= n; ++i) {
        const double xi = static_cast<double>(i);
        const double y = data[i];
        r.finite &= std::fabs(y) <= kMax;
        r.integral &= Integral(y);
        r.largest = std::max(r.largest, std::fabs(y));
        x2y[i] = y * (xi * xi);
        xy[i] = y * xi;
        v[i] = y;
    }
    return r;
}

__attribute__((target("avx2"))) TFillResult FillAvx2(const double* data, std::size_t n, double* x2y, double* xy,
                                                     double* v) {
    return FillKernel<v4d>(data, n, x2y, xy, v);
}

TFillResult FillBase(const double* data, std::size_t n, double* x2y, double* xy, double* v) {
    return FillKernel<v2d>(data, n, x2y, xy, v);
}

using FillFunction = TFillResult (*)(const double*, std::size_t, double*, double*, double*);

FillFunction PickFill() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? FillAvx2 : FillBase;
}

FillFunction Fill = PickFill();

inline std::size_t RoundUp(std::size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// The point count M of the window around channel j of n with h channels on either side: 2h + 1,
// or with reduced only the positions inside 1..n.
inline double WindowPoints(std::int64_t j, std::int64_t n, std::int64_t h, bool reduced) {
    if (!reduced) return 2.0 * static_cast<double>(h) + 1.0;
    return static_cast<double>(std::min(j + h, n) - std::max<std::int64_t>(j - h, 1) + 1);
}

// Where the windows of n channels with h channels on either side lie in the padded columns:
// `count` windows (n rounded up to whole blocks), each `span` wide, in columns of `length`
// values whose channel i sits at pad + i.
struct TWindowLayout {
    std::size_t count, pad, span, length;
    TWindowLayout(std::int32_t n, std::int32_t h)
        : count(RoundUp(static_cast<std::size_t>(n))),
          pad(static_cast<std::size_t>(h)),
          span(2 * pad + 1),
          length(count + 2 * pad + 1) {}
};

// Room for `columns` padded columns and their window sums; returns the first column.
double* ReserveColumns(std::vector<double>& padded, std::vector<double>& sums,
                       const TWindowLayout& layout, std::size_t columns) {
    if (padded.size() < columns * layout.length) padded.resize(columns * layout.length);
    if (sums.size() < columns * layout.count) sums.resize(columns * layout.count);
    return padded.data();
}

}  // namespace


void TNumerics::Allocate(std::int32_t n) {
    ForgetResults();
    const std::size_t length = n < 0 ? 0 : static_cast<std::size_t>(n) + 1;
    for (TVect* v : {&FX2, &FX3, &FX4, &FXY, &FX2Y, &FX, &FSlope, &FDistance, &FOffset})
        v->SetLength(length);
}

void TNumerics::EnsureCapacity(std::int32_t n, bool full) {
    const std::size_t need = static_cast<std::size_t>(n) + 1;
    if (FSlope.Empty() || FSlope.Length() < need) {
        if (full) {
            Allocate(n);
            return;
        }
        // The lean fit's arrays only; FX..FX2Y grow when a full fit needs them.
        ForgetResults();
        for (TVect* v : {&FSlope, &FDistance, &FOffset}) v->SetLength(need);
    }
    if (full && FX.Length() < need) Allocate(n);
}

double TNumerics::WindowSum(std::int32_t lo, std::int32_t hi, const TVect& arr, std::int32_t n) {
    const std::int64_t first = std::max<std::int64_t>(lo, 1);
    const std::int64_t last = std::min<std::int64_t>(hi, n);
    double sum = 0.0;
    for (std::int64_t i = first; i <= last; ++i) sum += arr[static_cast<std::size_t>(i)];
    return sum;
}

double TNumerics::Det3(double a11, double a12, double a13, double a21, double a22, double a23,
                       double a31, double a32, double a33) {
    const long double b11 = a11, b12 = a12, b13 = a13, b21 = a21, b22 = a22, b23 = a23,
                      b31 = a31, b32 = a32, b33 = a33;
    return static_cast<double>(b11 * (b22 * b33 - b23 * b32) - b12 * (b21 * b33 - b23 * b31) +
                               b13 * (b21 * b32 - b22 * b31));
}

void TNumerics::FindSlopeExtremes(std::int32_t n) {
    FMaxSlopeIndex = 1;
    FMinSlopeIndex = 1;
    for (std::int32_t i = 1; i <= n; ++i) {
        const double s = FSlope[static_cast<std::size_t>(i)];
        if (s < FSlope[static_cast<std::size_t>(FMinSlopeIndex)]) FMinSlopeIndex = i;
        if (s > FSlope[static_cast<std::size_t>(FMaxSlopeIndex)]) FMaxSlopeIndex = i;
    }
}

void TNumerics::FindOffsets(std::int32_t n) {
    double* distance = FDistance.Data();
    double* offset = FOffset.Data();
    for (std::size_t i = 1; i <= static_cast<std::size_t>(n); ++i) {
        offset[i] = distance[i] - static_cast<double>(i);
        distance[i] = std::fabs(offset[i]);
    }
}

void TNumerics::FitPlain(std::int32_t n, std::int32_t width, const TVect& values) { FitPlain(n, width, values, true); }

void TNumerics::FitPlain(std::int32_t n, std::int32_t width, const TVect& values, bool plain) {
    ForgetResults();
    if (n <= 0) Fail(msg::InvalidOperation);
    if (values.Length() < static_cast<std::size_t>(n) + 1) Fail(msg::RangeCheck);
    try {
        EnsureCapacity(n, true);
    } catch (const std::bad_alloc&) {
        Fail(msg::OutOfMemory);
    } catch (const std::length_error&) {
        Fail(msg::OutOfMemory);
    }
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const double v = values[u];
        if (!std::isfinite(v)) Fail(msg::InvalidOperation);
        FX[u] = i;
        FX2[u] = FX[u] * FX[u];
        FX3[u] = FX2[u] * FX[u];
        FX4[u] = FX3[u] * FX[u];
        FXY[u] = Checked(v * FX[u]);
        FX2Y[u] = Checked(v * FX2[u]);
    }
    const std::int32_t h = width / 2;
    const bool reduced = ReducedCount(width);
    if (Centred(n, width)) {
        FitCentred(n, h, reduced, values, false, plain);
        KeepResults(n, width, values);
        return;
    }
    for (std::int32_t j = 1; j <= n; ++j) {
        const double m = h < 0 ? 2.0 * h + 1.0 : WindowPoints(j, n, h, reduced);
        const std::int32_t lo = static_cast<std::int32_t>(std::max<std::int64_t>(
            std::int64_t{j} - h, std::numeric_limits<std::int32_t>::min()));
        const std::int32_t hi = static_cast<std::int32_t>(std::min<std::int64_t>(
            std::int64_t{j} + h, std::numeric_limits<std::int32_t>::max()));
        const double s4 = Checked(WindowSum(lo, hi, FX4, n));
        const double s3 = Checked(WindowSum(lo, hi, FX3, n));
        const double s2 = Checked(WindowSum(lo, hi, FX2, n));
        const double s1 = Checked(WindowSum(lo, hi, FX, n));
        const double t2 = Checked(WindowSum(lo, hi, FX2Y, n));
        const double t1 = Checked(WindowSum(lo, hi, FXY, n));
        const double t0 = Checked(WindowSum(lo, hi, values, n));
        const double d = Checked(Det3(s4, s3, s2, s3, s2, s1, s2, s1, m));
        const double a = CheckedQuotient(Checked(Det3(t2, s3, s2, t1, s2, s1, t0, s1, m)), d);
        const double b = CheckedQuotient(Checked(Det3(s4, t2, s2, s3, t1, s1, s2, t0, m)), d);
        const std::size_t u = static_cast<std::size_t>(j);
        FSlope[u] = CheckedDouble(2.0L * a * FX[u] + b);
        if (std::fabs(a) <= kFlatLimit)
            FDistance[u] = -1.0;
        else
            FDistance[u] = CheckedDouble((-static_cast<long double>(b) / 2.0L) / a);
    }
    FindSlopeExtremes(n);
    FindOffsets(n);
    KeepResults(n, width, values);
}

void TNumerics::PreparePowerSums(std::int32_t n, std::int32_t h, bool reduced) {
    if (FPowerSumsN == n && FPowerSumsH == h && FPowerSumsReduced == reduced) return;
    FPowerSumsN = -1;
    const TWindowLayout layout(n, h);
    const auto [count, pad, span, length] = layout;
    double* columns = ReserveColumns(FPadded, FDataSums, layout, 4);
    std::fill(columns, columns + 4 * length, 0.0);
    for (std::int32_t i = 1; i <= n; ++i) {
        const double x = i;
        const double x2 = x * x;
        const double x3 = x2 * x;
        const double x4 = x3 * x;
        const std::size_t at = pad + static_cast<std::size_t>(i);
        columns[at] = x4;
        columns[length + at] = x3;
        columns[2 * length + at] = x2;
        columns[3 * length + at] = x;
    }
    double* sums = FDataSums.data();
    for (std::size_t c = 0; c < 4; ++c) WindowSums(columns + c * length + 1, count, span, sums + c * count);

    FPowerWindows.resize(static_cast<std::size_t>(n));
    for (std::size_t w = 0; w < static_cast<std::size_t>(n); ++w) {
        const double m = WindowPoints(static_cast<std::int64_t>(w) + 1, n, h, reduced);
        const long double lm = m;
        TPowerWindow& p = FPowerWindows[w];
        p.S4 = sums[w];
        p.S3 = sums[count + w];
        p.S2 = sums[2 * count + w];
        p.S1 = sums[3 * count + w];
        p.D = Det3(p.S4, p.S3, p.S2, p.S3, p.S2, p.S1, p.S2, p.S1, m);
        // Two minors of D, kept exactly as the sum of two doubles (a 64-bit mantissa is the
        // sum of its 53-bit rounding and a remainder of at most 11 bits).
        const long double s3 = p.S3, s2 = p.S2, s1 = p.S1;
        const long double m1 = s2 * lm - s1 * s1;
        const long double m2 = s3 * lm - s1 * s2;
        p.M1High = static_cast<double>(m1);
        p.M1Low = static_cast<double>(m1 - p.M1High);
        p.M2High = static_cast<double>(m2);
        p.M2Low = static_cast<double>(m2 - p.M2High);
    }
    PrepareSlopeBounds(n, h);
    FPowerSumsN = n;
    FPowerSumsH = h;
    FPowerSumsReduced = reduced;
}

bool TNumerics::PrepareDataSums(std::int32_t n, std::int32_t h, bool reduced, const TVect& values,
                                bool lean) {
    EnsureCapacity(n, !lean);
    PreparePowerSums(n, h, reduced);

    const std::size_t un = static_cast<std::size_t>(n);
    const TWindowLayout layout(n, h);
    const auto [count, pad, span, length] = layout;
    double* pX2Y = ReserveColumns(FPadded, FDataSums, layout, 3);
    double* pXY = pX2Y + length;
    double* pV = pXY + length;
    for (double* column : {pX2Y, pXY, pV}) {
        std::fill(column, column + pad + 1, 0.0);
        std::fill(column + pad + un + 1, column + length, 0.0);
    }

    FSumsExact = false;
    const double* data = values.Data();
    bool finite = true;
    bool integral = true;
    double largest = 0.0;  // of |v|
    if (lean) {
        const TFillResult r = Fill(data, un, pX2Y + pad, pXY + pad, pV + pad);
        finite = r.finite;
        integral = r.integral;
        largest = r.largest;
    } else {
        double* fx = FX.Data();
        double* fx2 = FX2.Data();
        double* fx3 = FX3.Data();
        double* fx4 = FX4.Data();
        double* fxy = FXY.Data();
        double* fx2y = FX2Y.Data();
        for (std::size_t i = 1; i <= un; ++i) {
            const double x = static_cast<double>(i);
            const double x2 = x * x;
            const double x3 = x2 * x;
            const double v = data[i];
            finite &= std::fabs(v) <= std::numeric_limits<double>::max();
            const double xy = v * x;
            const double x2y = v * x2;
            integral &= Integral(v);
            largest = std::max(largest, std::fabs(v));
            fx[i] = x;
            fx2[i] = x2;
            fx3[i] = x3;
            fx4[i] = x3 * x;
            fxy[i] = xy;
            fx2y[i] = x2y;
            pX2Y[pad + i] = x2y;
            pXY[pad + i] = xy;
            pV[pad + i] = v;
        }
    }
    if (!finite) return false;

    double* t2s = FDataSums.data();
    double* t1s = t2s + count;
    double* t0s = t1s + count;
    // Integer counts (what spectra hold) take the running sums where they are exact; the
    // terms' largest magnitudes bound v, v x and v x^2 by that of v (channels below 2^26 have
    // exact squares).
    const double nn = static_cast<double>(un);
    const bool running = integral && largest < 9007199254740992.0 && un < (std::size_t{1} << 26);
    const bool exact0 = running && ExactRunning(largest, span);
    const bool exact1 = running && ExactRunning(largest * nn, span);
    const bool exact2 = running && ExactRunning(largest * nn * nn, span);
    FSumsExact = exact2;
    if (exact2) {
        RunningWindowSums<3>({pX2Y + 1, pXY + 1, pV + 1}, count, span, {t2s, t1s, t0s});
        return true;
    }
    WindowSums(pX2Y + 1, count, span, t2s);
    if (exact1)
        RunningWindowSums<1>({pXY + 1}, count, span, {t1s});
    else
        WindowSums(pXY + 1, count, span, t1s);
    if (exact0)
        RunningWindowSums<1>({pV + 1}, count, span, {t0s});
    else
        WindowSums(pV + 1, count, span, t0s);
    return true;
}

namespace {

using LD = long double;

// A and B of a window from its sums, in the same order of operations as Det3. Operands stay
// doubles until they enter an extended operation, which keeps the x87 stack shallow.
struct TCoefficients {
    double a, b;
};

__attribute__((always_inline)) inline TCoefficients Coefficients(const auto& p, double t2, double t1,
                                                                 double t0, double m) {
    double mm = m;
    asm("" : "+m"(mm));  // m from memory at each window: a double operand, no 80-bit reload
    const LD q = LD(t1) * mm - LD(p.S1) * t0;
    const LD qa = LD(p.S3) * q;
    const LD m1 = LD(p.M1High) + p.M1Low;
    const double detA = static_cast<double>(LD(t2) * m1 - qa + LD(p.S2) * (LD(t1) * p.S1 - LD(p.S2) * t0));
    const double a = detA / p.D;
    const LD m2 = LD(p.M2High) + p.M2Low;
    const double detB = static_cast<double>(LD(p.S4) * q - LD(t2) * m2 + LD(p.S2) * (LD(p.S3) * t0 - LD(t1) * p.S2));
    const double b = detB / p.D;
    return {a, b};
}

inline double Slope(double a, double b, double x) { return static_cast<double>(LD(2.0) * a * x + b); }

inline double Vertex(double a, double b) {
    return std::fabs(a) <= kFlatLimit ? -1.0 : static_cast<double>((-LD(b) / 2.0L) / a);
}

}  // namespace

bool TNumerics::FitFast(std::int32_t n, std::int32_t width, const TVect& values) {
    const std::int32_t h = width / 2;
    const bool reduced = ReducedCount(width);
    if (!PrepareDataSums(n, h, reduced, values, false)) return false;
    const std::size_t un = static_cast<std::size_t>(n);
    const std::size_t count = TWindowLayout(n, h).count;
    const double* t2s = FDataSums.data();
    const double* t1s = t2s + count;
    const double* t0s = t1s + count;
    const double full = 2.0 * h + 1.0;
    const TPowerWindow* powers = FPowerWindows.data();
    const double* fx = std::as_const(FX).Data();
    double* slope = FSlope.Data();
    double* distance = FDistance.Data();
    for (std::size_t w = 0; w < un; ++w) {
        const double m = reduced ? WindowPoints(std::int64_t(w) + 1, n, h, true) : full;
        const auto [a, b] = Coefficients(powers[w], t2s[w], t1s[w], t0s[w], m);
        slope[w + 1] = Slope(a, b, fx[w + 1]);
        distance[w + 1] = Vertex(a, b);
    }
    FindSlopeExtremes(n);
    FindOffsets(n);
    return true;
}

// The slope extremes and the vertices of the windows the search reads: the extremes from the
// bounds where they settle them (SearchSlopesByBounds), else from every window's slope.
bool TNumerics::FitLeanFast(std::int32_t n, std::int32_t width, const TVect& values) {
    const std::int32_t h = width / 2;
    const bool reduced = ReducedCount(width);
    if (!PrepareDataSums(n, h, reduced, values, true)) return false;
    const std::size_t un = static_cast<std::size_t>(n);
    const std::size_t count = TWindowLayout(n, h).count;
    const double* t2s = FDataSums.data();
    const double* t1s = t2s + count;
    const double* t0s = t1s + count;
    const double full = 2.0 * h + 1.0;
    const auto points = [&](std::size_t j) { return reduced ? WindowPoints(std::int64_t(j), n, h, true) : full; };
    const TPowerWindow* powers = FPowerWindows.data();
    if (SearchSlopesByBounds(n, h, reduced)) {
        FAllSlopes = false;
        FSlopesN = n;
        FSlopesH = h;
        FSlopesReduced = reduced;
    } else {
        double* slope = FSlope.Data();
        // The slope extremes as FindSlopeExtremes finds them (strict comparisons, lowest index
        // first), found on the way.
        std::size_t maxAt = 1, minAt = 1;
        double maxSlope = 0, minSlope = 0;
        for (std::size_t w = 0; w < un; ++w) {
            const auto [a, b] = Coefficients(powers[w], t2s[w], t1s[w], t0s[w], points(w + 1));
            const double s = Slope(a, b, static_cast<double>(w + 1));
            slope[w + 1] = s;
            if (w == 0) {
                maxSlope = minSlope = s;
            } else {
                if (s < minSlope) {
                    minSlope = s;
                    minAt = w + 1;
                }
                if (s > maxSlope) {
                    maxSlope = s;
                    maxAt = w + 1;
                }
            }
        }
        FMaxSlopeIndex = static_cast<std::int32_t>(maxAt);
        FMinSlopeIndex = static_cast<std::int32_t>(minAt);
    }
    const std::size_t first = static_cast<std::size_t>(FMaxSlopeIndex);
    const std::size_t last = static_cast<std::size_t>(std::max(FMaxSlopeIndex, FMinSlopeIndex));
    double* distance = FDistance.Data();
    double* offset = FOffset.Data();
    for (std::size_t j = first; j <= last; ++j) {
        const auto [a, b] = Coefficients(powers[j - 1], t2s[j - 1], t1s[j - 1], t0s[j - 1], points(j));
        offset[j] = Vertex(a, b) - static_cast<double>(j);
        distance[j] = std::fabs(offset[j]);
    }
    return true;
}

double TNumerics::ExactSlope(std::size_t j, std::int32_t n, std::int32_t h, bool reduced) {
    const std::size_t count = TWindowLayout(n, h).count;
    const double* t2s = FDataSums.data();
    const double m = reduced ? WindowPoints(std::int64_t(j), n, h, true) : 2.0 * h + 1.0;
    const auto [a, b] = Coefficients(FPowerWindows[j - 1], t2s[j - 1], t2s[count + j - 1], t2s[2 * count + j - 1], m);
    const double s = Slope(a, b, static_cast<double>(j));
    FSlope.Data()[j] = s;
    return s;
}

const double* TNumerics::Slopes(std::int64_t lo, std::int64_t hi) {
    if (!FAllSlopes) {
        for (std::int64_t j = std::max<std::int64_t>(lo, 1); j <= std::min<std::int64_t>(hi, FSlopesN); ++j)
            ExactSlope(static_cast<std::size_t>(j), FSlopesN, FSlopesH, FSlopesReduced);
        if (lo <= 1 && hi >= FSlopesN) FAllSlopes = true;
    }
    return std::as_const(FSlope).Data();
}

// Deciding the slope extremes without every exact slope.
//
// The search needs of the slopes only which window has the largest and which the smallest
// (lowest index among equals). For a window inside the data (j - h >= 1, j + h <= n) and whole
// counts within the running sums' bound, the data sums T2, T1, T0 are exact integers, and so
// are, in plain double arithmetic, the sums about the window's centre
//     T1c = T1 - j T0 = sum v (i - j),   T2c = T2 - j (T1 + T1c) = sum v (i - j)^2:
// every intermediate is an integer below 2^52 (|T1 + T1c| <= largest span (j + 2h), and
// j (j + 2h) <= n^2 inside the data). About the centre the normal equations separate (the odd
// power sums vanish): the window's parabola has the slope s = T1c / S2c at j and
//     A = (M T2c - S2c T0) / (M S4c - S2c^2),
// S2c and S4c the sums of u^2 and u^4 over u = -h..h, M = 2h + 1; the change of abscissa keeps
// A, the slope at j and the Gram determinant D = S2c (M S4c - S2c^2) of absolute abscissae.
//
// The fit forms the slope on absolute abscissae: Cramer's determinants in 80-bit arithmetic
// (unit roundoff u = 2^-64), each rounded to a double (u_d = 2^-53), A and B their double
// quotients by the double D, the slope 2 A j + B in 80 bits rounded to a double. Its inputs are
// exact but for S4, a double sum of terms up to 2^56, and D, formed from it: S3, S2, S1 are
// integers below 2^53 and the minors M1 = S2 M - S1^2, M2 = S3 M - S1 S2 exact (both checked
// when the bounds are prepared). A determinant is a polynomial in its inputs, evaluated with
// at most 5 roundings on any path from an input to the result, so it lies within g5 = 5u /
// (1 - 5u) times its evaluation on magnitudes (Abs A, Abs B) of its exact value; B's exact value
// differs from the true one by |dS4| |q| (dS4: the rounded S4 less the true one; q = T1 M - S1
// T0); and D = D_true (1 + e) with |e| <= eps, measured for each window. A and B share D, so
// the quotients before their rounding are (A + dA / D) / (1 + e) and (B + dB / D) / (1 + e),
// dA and dB the determinants' errors, and 2 j A + B = s: to first order
//     |s_fit - s| <= eps |s| + (2 j |dA| + |dB|) / D + 2 j u_d |A| + u_d |B|     (quotients)
//                    + 2 j u |A| + u |s| + u_d |s|                          (the slope's sum)
// with |dA| <= g5 Abs A + u_d |det A|, |dB| <= g5 Abs B + |dS4| |q| + u_d |det B| (the
// determinants rounded to doubles) and |B| <= |s| + 2 j |A|;
// and the estimate s_e = fl(T1c fl(1 / S2c)) lies within 3 u_d |s_e| of s. Gathered,
//     |s_fit - s_e| <= E = K2 |T2| + K1 |T1| + K0 |T0| + KA |N_e| + KS |s_e|,
// N_e being the estimate's numerator of A (|A| <= (|N_e| (1 + 3 u_d) + u_d (M |T2c| + S2c
// |T0|)) / (M S4c - S2c^2) and |T2c| <= |T2| + 2 j |T1| + j^2 |T0|) and the K constants of the
// window (PrepareSlopeBounds). Each term left out is a first-order one times at most
// eps / (1 - eps) <= 0.112 (eps is at most 0.1 where the bounds serve; it reaches a few per cent
// near 16384 channels), g5, u or u_d; the constants are rounded up; E's own double evaluation,
// a dozen operations on terms >= 0, is low by at most 20 u_d: the factor kBoundMargin = 1.25
// covers it all.
//
// Then, with L the largest s_e - E (clipped windows exact, E = 0), the window of the largest
// slope has s_fit >= L and so s_e + E >= L. Every window with s_e + E >= L is formed exactly,
// and the largest of them, lowest index first, is the fit's; the smallest likewise. Where more
// than kOpenWindows windows stay open (flat or noisy data), every slope is formed as before.

namespace {

constexpr double kBoundMargin = 1.25;
constexpr std::size_t kOpenWindows = 256;

constexpr std::size_t kScanBlock = 64;  // windows a block of the scan for open windows

struct TEstimateWork {
    const double *t2, *t1, *t0;  // the data sums from the first window inside the data on
    const double* bounds;        // K2, K1, K0, KA, KS, one value a scan block each
    std::size_t inner, blocks;
    double j0;  // that window's channel
    double m, s2c, invS2c;
    double *blockHigh, *blockLow;  // the largest s_e + E and smallest s_e - E of each scan block
};

// |x| with its sign bit cleared, lane by lane (a double or a vector of them).
template <typename Vec>
__attribute__((always_inline)) inline Vec Magnitude(Vec x) {
    if constexpr (std::is_same_v<Vec, double>) {
        return std::fabs(x);
    } else {
        using Bits = decltype(Vec{} < Vec{});
        Bits b;
        std::memcpy(&b, &x, sizeof b);
        b &= ~(Bits{} + std::numeric_limits<long long>::min());
        std::memcpy(&x, &b, sizeof x);
        return x;
    }
}

template <typename Vec>
__attribute__((always_inline)) inline Vec Load(const double* p) {
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Vec>
__attribute__((always_inline)) inline Vec Splat(double d) {
    Vec v;
    for (std::size_t q = 0; q < sizeof(Vec) / sizeof(double); ++q) v[q] = d;
    return v;
}

// s_e - E and s_e + E of window c (counted from the first inside the data) of scan block b,
// in the same operations for one window as for a vector of them.
template <typename V>
__attribute__((always_inline)) inline void Estimate(const TEstimateWork& w, std::size_t b, V t2, V t1, V t0, V j,
                                                    V& lo, V& hi) {
    const double* k = w.bounds + b;
    const std::size_t stride = w.blocks;
    const auto t1c = t1 - j * t0;
    const auto t2c = t2 - j * (t1 + t1c);
    const auto na = w.m * t2c - w.s2c * t0;
    const auto s = t1c * w.invS2c;
    const auto e = kBoundMargin * ((((k[0] * Magnitude(t2) + k[stride] * Magnitude(t1)) + k[2 * stride] * Magnitude(t0)) +
                                    k[3 * stride] * Magnitude(na)) + k[4 * stride] * Magnitude(s));
    lo = s - e;
    hi = s + e;
}


// The extremes of s_e + E and s_e - E per scan block over the windows inside the data, the
// largest s_e - E and the smallest s_e + E.
template <typename Vec>
__attribute__((always_inline)) inline void EstimateKernel(const TEstimateWork& w, double& lowMax, double& highMin) {
    constexpr std::size_t L = sizeof(Vec) / sizeof(double);
    static_assert(kScanBlock % L == 0);
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec low = Splat<Vec>(-inf), high = Splat<Vec>(inf), lane;
    for (std::size_t q = 0; q < L; ++q) lane[q] = static_cast<double>(q);
    lowMax = -inf;
    highMin = inf;
    for (std::size_t b = 0; b < w.blocks; ++b) {
        const std::size_t from = b * kScanBlock, to = std::min(from + kScanBlock, w.inner);
        Vec blockHigh = Splat<Vec>(-inf), blockLow = Splat<Vec>(inf);
        std::size_t c = from;
        for (; c + L <= to; c += L) {
            Vec lo, hi;
            const Vec j = (w.j0 + static_cast<double>(c)) + lane;
            Estimate<Vec>(w, b, Load<Vec>(w.t2 + c), Load<Vec>(w.t1 + c), Load<Vec>(w.t0 + c), j, lo, hi);
            low = low > lo ? low : lo;
            high = high < hi ? high : hi;
            blockHigh = blockHigh > hi ? blockHigh : hi;
            blockLow = blockLow < lo ? blockLow : lo;
        }
        double bh = blockHigh[0], bl = blockLow[0];
        for (std::size_t q = 1; q < L; ++q) {
            bh = std::max(bh, blockHigh[q]);
            bl = std::min(bl, blockLow[q]);
        }
        for (; c < to; ++c) {
            double lo, hi;
            Estimate<double>(w, b, w.t2[c], w.t1[c], w.t0[c], w.j0 + static_cast<double>(c), lo, hi);
            lowMax = std::max(lowMax, lo);
            highMin = std::min(highMin, hi);
            bh = std::max(bh, hi);
            bl = std::min(bl, lo);
        }
        w.blockHigh[b] = bh;
        w.blockLow[b] = bl;
    }
    for (std::size_t q = 0; q < L; ++q) {
        lowMax = std::max(lowMax, low[q]);
        highMin = std::min(highMin, high[q]);
    }
}

__attribute__((target("avx2"))) void EstimateSlopesAvx2(const TEstimateWork& w, double& lowMax, double& highMin) {
    EstimateKernel<v4d>(w, lowMax, highMin);
}

void EstimateSlopesBase(const TEstimateWork& w, double& lowMax, double& highMin) {
    EstimateKernel<v2d>(w, lowMax, highMin);
}

using EstimateSlopesFunction = void (*)(const TEstimateWork&, double&, double&);

EstimateSlopesFunction PickEstimateSlopes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? EstimateSlopesAvx2 : EstimateSlopesBase;
}

EstimateSlopesFunction EstimateSlopes = PickEstimateSlopes();

}  // namespace

void TNumerics::UseBaseVectorUnit(bool on) {
    WindowSums = on ? WindowSumsBase : PickWindowSums();
    Fill = on ? FillBase : PickFill();
    EstimateSlopes = on ? EstimateSlopesBase : PickEstimateSlopes();
}

void TNumerics::PrepareSlopeBounds(std::int32_t n, std::int32_t h) {
    FSlopeBoundsUsable = false;
    if (h < 1 || n < 2 * h + 2 || n > 32768) return;
    using I128 = __int128;
    const std::int64_t hh = h, span = 2 * hh + 1;
    const std::size_t inner = static_cast<std::size_t>(n) - 2 * static_cast<std::size_t>(h);
    std::int64_t s2c = 0, s4c = 0;
    for (std::int64_t k = -hh; k <= hh; ++k) {
        s2c += k * k;
        s4c += k * k * k * k;
    }
    const LD m = static_cast<LD>(span), S2c = static_cast<LD>(s2c);
    const LD denA = static_cast<LD>(span * s4c - s2c * s2c);
    const LD Dc = S2c * denA;
    const LD u = 0x1p-64L, ud = 0x1p-53L, g5 = 5 * u / (1 - 5 * u), up = 1 + 0x1p-50L;
    // The exact power sums of the window, moved along.
    I128 e1 = 0, e2 = 0, e3 = 0, e4 = 0;
    const auto add = [&](std::int64_t i, int sign) {
        const I128 x = i, x2 = x * x;
        e1 += sign * x;
        e2 += sign * x2;
        e3 += sign * x2 * x;
        e4 += sign * x2 * x2;
    };
    for (std::int64_t i = 1; i <= span; ++i) add(i, 1);
    // Each constant as its largest over a scan block: a bound of every window in it.
    const std::size_t blocks = (inner + kScanBlock - 1) / kScanBlock;
    FSlopeBounds.assign(5 * blocks, 0.0);
    double* k2 = FSlopeBounds.data();
    double* k1 = k2 + blocks;
    double* k0 = k1 + blocks;
    double* ka = k0 + blocks;
    double* ks = ka + blocks;
    const auto keep = [](double* at, LD value) { *at = std::max(*at, static_cast<double>(value)); };
    const auto exactly = [](double d, I128 e) { return static_cast<I128>(d) == e; };
    for (std::size_t c = 0; c < inner; ++c) {
        const std::int64_t j = hh + 1 + static_cast<std::int64_t>(c);
        if (c > 0) {
            add(j - hh - 1, -1);
            add(j + hh, 1);
        }
        const TPowerWindow& p = FPowerWindows[static_cast<std::size_t>(j - 1)];
        const LD M1 = LD(p.M1High) + p.M1Low, M2 = LD(p.M2High) + p.M2Low;
        if (!exactly(p.S1, e1) || !exactly(p.S2, e2) || !exactly(p.S3, e3) ||
            static_cast<I128>(M1) != e2 * span - e1 * e1 || static_cast<I128>(M2) != e3 * span - e1 * e2)
            return;
        const LD dS4 = std::fabs(static_cast<LD>(static_cast<I128>(p.S4) - e4));
        const LD eps = std::fabs(LD(p.D) - Dc) / Dc + 0x1p-60L;
        if (!(eps <= 0.1L)) return;
        const LD J = static_cast<LD>(j), S4 = p.S4, S3 = p.S3, S2 = p.S2, S1 = p.S1;
        const LD CA = 2 * J * (4 * ud + 2 * u);
        const LD CS = eps + 6 * ud + u;
        const LD ca = CA / denA;
        const LD K2 = (2 * J * g5 * std::fabs(M1) + g5 * std::fabs(M2)) / Dc + ca * ud * m * (1 + ud);
        const LD K1 = (2 * J * g5 * (S3 * m + S2 * S1) + g5 * (S4 * m + S2 * S2) + dS4 * m) / Dc +
                      ca * ud * m * 2 * J * (1 + ud);
        const LD K0 = (2 * J * g5 * (S3 * S1 + S2 * S2) + g5 * (S4 * S1 + S2 * S3) + dS4 * S1) / Dc +
                      ca * ud * (S2c + m * J * J) * (1 + ud);
        const std::size_t b = c / kScanBlock;
        keep(k2 + b, K2 * up);
        keep(k1 + b, K1 * up);
        keep(k0 + b, K0 * up);
        keep(ka + b, ca * (1 + 3 * ud) * up);
        keep(ks + b, CS * (1 + 3 * ud) * up);
    }
    FSlopeBoundsUsable = true;
}

bool TNumerics::SearchSlopesByBounds(std::int32_t n, std::int32_t h, bool reduced) {
    if (!FSumsExact || !FSlopeBoundsUsable) return false;
    const std::size_t un = static_cast<std::size_t>(n), uh = static_cast<std::size_t>(h);
    const std::size_t inner = un - 2 * uh;
    const std::size_t blocks = (inner + kScanBlock - 1) / kScanBlock;
    const std::size_t count = TWindowLayout(n, h).count;
    const double* t2s = FDataSums.data();
    if (FBlockExtremes.size() < 2 * blocks) FBlockExtremes.resize(2 * blocks);
    double* blockHigh = FBlockExtremes.data();
    double* blockLow = blockHigh + blocks;
    const double hd = h, s2c = hd * (hd + 1) * (2 * hd + 1) / 3;
    const TEstimateWork work{t2s + uh, t2s + count + uh, t2s + 2 * count + uh, FSlopeBounds.data(), inner, blocks,
                             hd + 1, 2 * hd + 1, s2c, 1.0 / s2c, blockHigh, blockLow};
    double lowMax, highMin;
    EstimateSlopes(work, lowMax, highMin);
    // The clipped windows, exactly.
    for (std::size_t j = 1; j <= uh; ++j) {
        for (const std::size_t k : {j, un + 1 - j}) {
            const double s = ExactSlope(k, n, h, reduced);
            lowMax = std::max(lowMax, s);
            highMin = std::min(highMin, s);
        }
    }
    // The windows still open for the largest slope, then for the smallest, in ascending order.
    const double* slope = std::as_const(FSlope).Data();
    FCandidates.clear();
    const auto open = [this, slope, &work, blockHigh, blockLow, un, uh, blocks, inner](bool largest, double limit) {
        const std::size_t before = FCandidates.size();
        const auto take = [&](std::size_t j) {
            if (FCandidates.size() - before == kOpenWindows) return false;
            FCandidates.push_back(static_cast<std::int32_t>(j));
            return true;
        };
        for (std::size_t j = 1; j <= uh; ++j)
            if ((largest ? slope[j] >= limit : slope[j] <= limit) && !take(j)) return false;
        for (std::size_t b = 0; b < blocks; ++b) {
            if (largest ? blockHigh[b] < limit : blockLow[b] > limit) continue;
            const std::size_t to = std::min((b + 1) * kScanBlock, inner);
            for (std::size_t c = b * kScanBlock; c < to; ++c) {
                double lo, hi;
                Estimate<double>(work, b, work.t2[c], work.t1[c], work.t0[c], work.j0 + static_cast<double>(c), lo, hi);
                if ((largest ? hi >= limit : lo <= limit) && !take(c + uh + 1)) return false;
            }
        }
        for (std::size_t j = un - uh + 1; j <= un; ++j)
            if ((largest ? slope[j] >= limit : slope[j] <= limit) && !take(j)) return false;
        return true;
    };
    if (!open(true, lowMax)) return false;
    const std::size_t split = FCandidates.size();
    if (!open(false, highMin)) return false;
    const auto extreme = [&](std::size_t from, std::size_t to, bool largest) {
        std::size_t best = 0;
        double value = 0;
        for (std::size_t k = from; k < to; ++k) {
            const std::size_t j = static_cast<std::size_t>(FCandidates[k]);
            const double s = j <= uh || j > un - uh ? slope[j] : ExactSlope(j, n, h, reduced);
            if (k == from || (largest ? s > value : s < value)) {
                best = j;
                value = s;
            }
        }
        return static_cast<std::int32_t>(best);
    };
    FMaxSlopeIndex = extreme(0, split, true);
    FMinSlopeIndex = extreme(split, FCandidates.size(), false);
    return true;
}

bool TNumerics::FitCleanly(bool (TNumerics::*fast)(std::int32_t, std::int32_t, const TVect&), std::int32_t n,
                           std::int32_t width, const TVect& values) {
    try {
        std::feclearexcept(kFaults);
        return (this->*fast)(n, width, values) && std::fetestexcept(kFaults) == 0;
    } catch (const std::bad_alloc&) {
        FPowerSumsN = -1;
        Fail(msg::OutOfMemory);
    } catch (const std::length_error&) {
        FPowerSumsN = -1;
        Fail(msg::OutOfMemory);
    }
}

void TNumerics::Fit(std::int32_t n, std::int32_t width, const TVect& values) {
    ForgetResults();
    if (n <= 0) Fail(msg::InvalidOperation);
    if (values.Length() < static_cast<std::size_t>(n) + 1) Fail(msg::RangeCheck);
    const std::int32_t h = width / 2;
    if (h < 0) {
        FitPlain(n, width, values);
        return;
    }
    if (Centred(n, width)) {
        // The absolute tables as the plain fit fills them, then the centred fit's own work.
        FitPlain(n, width, values, false);
        return;
    }
    if (FitCleanly(&TNumerics::FitFast, n, width, values)) {
        KeepResults(n, width, values);
        return;
    }
    // A floating-point fault somewhere: the plain fit finds the first one in its order of
    // evaluation and raises it (or, when the fault lay only in padding, gives the result).
    try {
        FitPlain(n, width, values);
    } catch (...) {
        // What the fast fit left after the fault is no result; keep no infinity or NaN.
        for (TVect* v : {&FXY, &FX2Y, &FSlope, &FDistance, &FOffset})
            std::fill(v->begin() + 1, v->begin() + 1 + n, 0.0);
        throw;
    }
}

void TNumerics::FitLean(std::int32_t n, std::int32_t width, const TVect& values) {
    ForgetResults();
    if (n <= 0) Fail(msg::InvalidOperation);
    if (values.Length() < static_cast<std::size_t>(n) + 1) Fail(msg::RangeCheck);
    const std::int32_t h = width / 2;
    if (h >= 0 && Centred(n, width)) {
        try {
            FitCentred(n, h, ReducedCount(width), values, true, false);
        } catch (const std::bad_alloc&) {
            Fail(msg::OutOfMemory);
        } catch (const std::length_error&) {
            Fail(msg::OutOfMemory);
        }
        KeepResults(n, width, values);
        return;
    }
    if (h >= 0 && FitCleanly(&TNumerics::FitLeanFast, n, width, values)) {
        KeepResults(n, width, values);
        return;
    }
    // A fault, or a width the fast code does not take: the full fit raises what it raises and
    // otherwise gives every result, these included.
    Fit(n, width, values);
}

// Where the absolute abscissae stop serving. With x the channel index, the window around j sums
// x^4 to about M j^4, and the determinants of A and B cancel terms of about M^3 j^6 (times the
// counts) down to the centred ones of about M^3 h^6. Two roundings survive that cancellation:
// the 64-bit mantissas of the extended products, a relative 2^-64 (j/h)^6 of the determinants
// up to a constant (D itself is about M^3 h^6 / 34, and its error measured 2.7 % at j = 14,114
// for h = 30; A and B share D, so its error leaves the vertex alone), and, once the power sums pass 2^53 (j above (2^53 / M)^(1/4), 3486 for M = 61), their 53-bit
// rounding, which enters as 2^-53 (j/h)^4. For h = 30 the first reaches 1e-3 near j = 16,000 and
// 1 near j = 50,000, the second is below both; measured on peaks of 10^2 to 10^6 counts over a
// background, with and without noise, the vertex of the winning window is off by at most 3e-4
// channel at j = 16384 and by 1e-2 at 30,000, and beyond about 31,000 channels the slopes in
// flat tails take random signs, so that the steepest fall, and the search with it, lands in the
// noise (a 32768-channel spectrum with its peak at 20000 gave 32398.6). The bound keeps today's
// arithmetic where it is right: 16384 channels for half-widths of 30 and more, and in
// proportion to h below (the error grows as 1/h^6 there; width 4 keeps 1092 channels). Above it
// the window's abscissae run from -h to h (x = i - j): the same parabola, with sums of a few
// h^4 at most. The tests pin today's bits at 16384 channels and the centred fit at 16385.
std::int32_t TNumerics::AbsoluteLimit(std::int32_t width) noexcept {
    constexpr std::int32_t kLimit = 16384;
    const std::int32_t h = width / 2;
    if (h >= 30) return kLimit;
    return h <= 0 ? std::numeric_limits<std::int32_t>::max() : kLimit / 30 * h + (kLimit % 30) * h / 30;
}

bool TNumerics::Centred(std::int32_t n, std::int32_t width) noexcept { return n > AbsoluteLimit(width); }

namespace {

// The sums of a window around j over the positions lo..hi inside the data, on the abscissa
// x = i - j, added in ascending order of i. Without reduced, the 2h + 1 - (hi - lo + 1)
// positions outside the data are points at channel 0 (x = -j) with value 0, as on absolute
// abscissae: the same parabola.
struct TCentredSums {
    double S4 = 0, S3 = 0, S2 = 0, S1 = 0, M = 0;
};

TCentredSums CentredPowerSums(std::int64_t j, std::int64_t lo, std::int64_t hi, std::int64_t h, bool reduced) {
    TCentredSums p;
    for (std::int64_t i = lo; i <= hi; ++i) {
        const double x = static_cast<double>(i - j);
        const double x2 = x * x;
        p.S4 += x2 * x2;
        p.S3 += x2 * x;
        p.S2 += x2;
        p.S1 += x;
    }
    const std::int64_t inside = hi - lo + 1;
    p.M = static_cast<double>(reduced ? inside : 2 * h + 1);
    const std::int64_t outside = reduced ? 0 : 2 * h + 1 - inside;
    if (outside > 0) {
        const double k = static_cast<double>(outside);
        const double x = -static_cast<double>(j);
        const double x2 = x * x;
        p.S4 = Checked(p.S4 + k * (x2 * x2));
        p.S3 = Checked(p.S3 + k * (x2 * x));
        p.S2 = Checked(p.S2 + k * x2);
        p.S1 = Checked(p.S1 + k * x);
    }
    return p;
}

}  // namespace

void TNumerics::FitCentred(std::int32_t n, std::int32_t h, bool reduced, const TVect& values, bool lean,
                           bool plain) {
    EnsureCapacity(n, !lean);
    const double* v = values.Data();
    bool integral = true;
    double largest = 0.0;
    for (std::int32_t i = 1; i <= n; ++i) {
        if (!std::isfinite(v[i])) Fail(msg::InvalidOperation);
        integral &= Integral(v[i]);
        largest = std::max(largest, std::fabs(v[i]));
    }
    const std::int64_t nn = n, hh = h;
    // Whole counts whose window sums and every step between them stay below 2^52 (a term is at
    // most largest (h + 1)^2, a sum of 2h + 3 of them bounds every intermediate of the moves
    // below): then each data sum is the exact integer, formed afresh or by moving the window one
    // channel, and both give the same bits. Integral holds for magnitudes below 2^51.
    const double hp1 = static_cast<double>(hh) + 1.0;
    const bool running = !plain && integral &&
                         largest * hp1 * hp1 * (2.0 * static_cast<double>(hh) + 3.0) < 4503599627370496.0;
    // Every window that lies inside the data has the same power sums and determinant.
    const bool interior = 2 * hh + 1 <= nn;
    const TCentredSums inner = interior ? CentredPowerSums(hh + 1, 1, 2 * hh + 1, hh, reduced) : TCentredSums{};
    const double innerD =
        interior ? Checked(Det3(inner.S4, inner.S3, inner.S2, inner.S3, inner.S2, inner.S1, inner.S2, inner.S1, inner.M))
                 : 0.0;
    // The data sums of the window around j, added afresh in ascending order.
    struct TDataSums {
        double t2 = 0, t1 = 0, t0 = 0;
    };
    const auto dataSums = [&](std::int64_t j) {
        const std::int64_t lo = std::max<std::int64_t>(j - hh, 1), hi = std::min(j + hh, nn);
        TDataSums t;
        for (std::int64_t i = lo; i <= hi; ++i) {
            const double x = static_cast<double>(i - j);
            const double y = v[i];
            t.t2 += y * (x * x);
            t.t1 += y * x;
            t.t0 += y;
        }
        return t;
    };
    // The sums of the window around j from those around j - 1, exact under `running`: the same
    // points measured from j, less the one that left (x = -h - 1), plus the one that came (x = h).
    const double hd = static_cast<double>(hh);
    const auto moved = [&](TDataSums t, std::int64_t j) {
        t.t2 = (t.t2 - 2.0 * t.t1) + t.t0;
        t.t1 = t.t1 - t.t0;
        if (j - hh - 1 >= 1) {
            const double y = v[j - hh - 1];
            t.t2 -= y * (hp1 * hp1);
            t.t1 += y * hp1;
            t.t0 -= y;
        }
        if (j + hh <= nn) {
            const double y = v[j + hh];
            t.t2 += y * (hd * hd);
            t.t1 += y * hd;
            t.t0 += y;
        }
        return t;
    };
    // A and B of the window around j; B is the slope at j.
    const auto coefficients = [&](std::int64_t j, const TDataSums& sums) {
        const std::int64_t lo = std::max<std::int64_t>(j - hh, 1), hi = std::min(j + hh, nn);
        const bool whole = j - hh >= 1 && j + hh <= nn;
        const TCentredSums p = whole ? inner : CentredPowerSums(j, lo, hi, hh, reduced);
        const double t2 = Checked(sums.t2);
        const double t1 = Checked(sums.t1);
        const double t0 = Checked(sums.t0);
        const double d = whole ? innerD : Checked(Det3(p.S4, p.S3, p.S2, p.S3, p.S2, p.S1, p.S2, p.S1, p.M));
        const double a = CheckedQuotient(Checked(Det3(t2, p.S3, p.S2, t1, p.S2, p.S1, t0, p.S1, p.M)), d);
        const double b = CheckedQuotient(Checked(Det3(p.S4, t2, p.S2, p.S3, t1, p.S1, p.S2, t0, p.M)), d);
        return TCoefficients{a, b};
    };
    const auto offsetOf = [](double a, double b, std::int64_t j) {
        if (std::fabs(a) <= kFlatLimit) return -1.0 - static_cast<double>(j);
        return CheckedDouble((-static_cast<long double>(b) / 2.0L) / a);
    };
    double* slope = FSlope.Data();
    double* distance = FDistance.Data();
    double* offset = FOffset.Data();
    TDataSums sums;
    for (std::int64_t j = 1; j <= nn; ++j) {
        sums = running && j > 1 ? moved(sums, j) : dataSums(j);
        const TCoefficients c = coefficients(j, sums);
        slope[j] = c.b;
        if (!lean) {
            offset[j] = offsetOf(c.a, c.b, j);
            distance[j] = std::fabs(offset[j]);
        }
    }
    FindSlopeExtremes(n);
    if (!lean) return;
    const std::int64_t first = FMaxSlopeIndex, last = std::max(FMaxSlopeIndex, FMinSlopeIndex);
    for (std::int64_t j = first; j <= last; ++j) {
        sums = running && j > first ? moved(sums, j) : dataSums(j);
        const TCoefficients c = coefficients(j, sums);
        offset[j] = offsetOf(c.a, c.b, j);
        distance[j] = std::fabs(offset[j]);
    }
}

bool TNumerics::HoldsFitOf(std::int32_t n, std::int32_t width, const TVect& values) const noexcept {
    return FResultsOf.FStamp != 0 && FResultsOf.FN == n && FResultsOf.FWidth == width &&
           FResultsOf.FStamp == values.Stamp() && FSlope.Length() > static_cast<std::size_t>(n);
}

std::int32_t ArgMin(std::int32_t start, std::int32_t stop, const TVect& values) {
    std::int32_t best = start;
    for (std::int64_t i = start; i <= stop; ++i)
        if (values[static_cast<std::size_t>(i)] < values[static_cast<std::size_t>(best)])
            best = static_cast<std::int32_t>(i);
    return best;
}

std::int32_t FitMaximumChannel(const TVect& data, TNumerics& numerics, std::int64_t last) {
    if (last > std::numeric_limits<std::int32_t>::max()) Fail(msg::RangeCheck);
    const std::int32_t n = static_cast<std::int32_t>(std::max<std::int64_t>(last, -1));
    if (!numerics.HoldsFitOf(n, numerics.FFitWidth, data)) numerics.FitLean(n, numerics.FFitWidth, data);
    return ArgMin(numerics.FMaxSlopeIndex, numerics.FMinSlopeIndex, numerics.FDistance);
}

std::int32_t FitMaximumChannel(const TVect& data, TNumerics& numerics) {
    return FitMaximumChannel(data, numerics, static_cast<std::int64_t>(data.Length()) - 1);
}

TMaximumFound LocateMaximum(const TVect& data, std::int64_t last, TNumerics& numerics) {
    const std::int32_t k = FitMaximumChannel(data, numerics, last);
    const double offset = std::as_const(numerics.FOffset)[static_cast<std::size_t>(k)];
    TMaximumFound found;
    found.FPosition = k + offset;
    found.FSearch.FChannel = k;
    found.FSearch.FRise = numerics.FMaxSlopeIndex;
    found.FSearch.FFall = numerics.FMinSlopeIndex;
    // The marker's vertex -1 gives the offset -1 - k; a true vertex there gives it as well
    // only at -1, which lies outside the channels all the same.
    found.FSearch.FMarked = found.FPosition == -1.0 && offset == -1.0 - k;
    found.FSearch.FChannels = std::max<std::int64_t>(last, 0);
    return found;
}

TMaximumFound LocateMaximum(const TSpectrum& spectrum, TNumerics& numerics) {
    return LocateMaximum(spectrum.FData, static_cast<std::int64_t>(spectrum.FData.Length()) - 1, numerics);
}

TMaximumFault JudgeMaximum(double position, const TMaximumSearch& search) noexcept {
    if (search.FChannel <= 0) return TMaximumFault::None;
    if (search.FMarked) return TMaximumFault::Marked;
    if (!(position >= 1.0 && position <= static_cast<double>(search.FChannels))) return TMaximumFault::OutsideData;
    if (std::fabs(position - search.FChannel) > 1.0) return TMaximumFault::FarFromChannel;
    // The search runs from the steepest rise to the steepest fall; a fall before the rise
    // leaves no range to lie in.
    if (!(position >= search.FRise && position <= search.FFall)) return TMaximumFault::OutsideSearch;
    return TMaximumFault::None;
}

double MaximumOver(const TVect& data, std::int64_t last, TNumerics& numerics) {
    return LocateMaximum(data, last, numerics).FPosition;
}

double FindMaximum(const TSpectrum& spectrum, TNumerics& numerics) {
    return MaximumOver(spectrum.FData, static_cast<std::int64_t>(spectrum.FData.Length()) - 1, numerics);
}

}  // namespace corvalen
