#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>
#include <string>
#include <utility>

#include "CoreTestSupport.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"

using namespace corvalen;
using corvalen::testing::ErrorOf;

namespace {

TVect Data(std::size_t channels, auto f) {
    TVect v(channels + 1);
    for (std::size_t i = 1; i <= channels; ++i) v[i] = f(static_cast<double>(i));
    return v;
}

double Maximum(const TVect& data) {
    TSpectrum s;
    s.FData = data;
    TNumerics numerics;
    return FindMaximum(s, numerics);
}

// Every result of the two fits, compared as bits.
void ExpectSameFit(const TNumerics& a, const TNumerics& b, std::int32_t n, const std::string& what) {
    ASSERT_EQ(a.FMaxSlopeIndex, b.FMaxSlopeIndex) << what;
    ASSERT_EQ(a.FMinSlopeIndex, b.FMinSlopeIndex) << what;
    const TVect TNumerics::*arrays[] = {&TNumerics::FX,   &TNumerics::FX2,    &TNumerics::FX3,
                                        &TNumerics::FX4,  &TNumerics::FXY,    &TNumerics::FX2Y,
                                        &TNumerics::FSlope, &TNumerics::FDistance, &TNumerics::FOffset};
    for (std::size_t m = 0; m < std::size(arrays); ++m) {
        const TVect& x = a.*arrays[m];
        const TVect& y = b.*arrays[m];
        ASSERT_GE(x.Length(), static_cast<std::size_t>(n) + 1);
        ASSERT_GE(y.Length(), static_cast<std::size_t>(n) + 1);
        ASSERT_EQ(0, std::memcmp(x.Data() + 1, y.Data() + 1, sizeof(double) * static_cast<std::size_t>(n)))
            << what << " array " << m;
    }
}

// What the lean fit gives, as bits: the extremes and their slopes, the vertices where the
// maximum search reads them, and the channel the search picks from them; then every slope as
// Slopes forms it afterwards.
void ExpectSameLeanFit(TNumerics& lean, const TNumerics& full, std::int32_t n, const std::string& what) {
    ASSERT_EQ(lean.FMaxSlopeIndex, full.FMaxSlopeIndex) << what;
    ASSERT_EQ(lean.FMinSlopeIndex, full.FMinSlopeIndex) << what;
    for (const std::int32_t extreme : {full.FMaxSlopeIndex, full.FMinSlopeIndex})
        ASSERT_EQ(std::as_const(lean.FSlope)[static_cast<std::size_t>(extreme)], full.FSlope[static_cast<std::size_t>(extreme)])
            << what;
    const std::size_t first = static_cast<std::size_t>(full.FMaxSlopeIndex);
    const std::size_t last = static_cast<std::size_t>(std::max(full.FMaxSlopeIndex, full.FMinSlopeIndex));
    for (const TVect TNumerics::*array : {&TNumerics::FDistance, &TNumerics::FOffset})
        ASSERT_EQ(0, std::memcmp((lean.*array).Data() + first, (full.*array).Data() + first,
                                 sizeof(double) * (last - first + 1)))
            << what;
    ASSERT_EQ(ArgMin(lean.FMaxSlopeIndex, lean.FMinSlopeIndex, lean.FDistance),
              ArgMin(full.FMaxSlopeIndex, full.FMinSlopeIndex, full.FDistance))
        << what;
    ASSERT_EQ(0, std::memcmp(lean.Slopes(1, n) + 1, full.FSlope.Data() + 1, sizeof(double) * static_cast<std::size_t>(n)))
        << what;
}

class FitIdentity : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { TNumerics::UseBaseVectorUnit(GetParam()); }
    void TearDown() override { TNumerics::UseBaseVectorUnit(false); }
};

// The production fit and the lean fit give the plain fit's results bit for bit (the lean one
// where it computes them): short spectra (every window
// clipped), lengths around the vector block sizes, and long ones; counts, signed noise, large
// magnitudes and smooth peaks. One work object serves all, growing and shrinking in turn.
TEST_P(FitIdentity, BitForBitWithThePlainFit) {
    std::mt19937_64 rng(20240611);
    TNumerics fast, lean;
    const std::int32_t lengths[] = {2, 3, 5, 29, 31, 32, 33, 60, 61, 62, 63, 64, 65, 100, 257, 1000, 4099, 8192, 16385, 3};
    int round = 0;
    for (std::int32_t n : lengths) {
        for (int kind = 0; kind < 4; ++kind, ++round) {
            std::poisson_distribution<int> counts(kind == 0 ? 3.0 : 5000.0);
            std::normal_distribution<double> noise(0.0, 1e3);
            const double centre = std::uniform_real_distribution<double>(1, n)(rng);
            TVect data(static_cast<std::size_t>(n) + 1);
            data[0] = 12345.0;  // element 0 is no channel and must not matter
            for (std::int32_t i = 1; i <= n; ++i) {
                const double x = i;
                switch (kind) {
                    case 0: data[static_cast<std::size_t>(i)] = counts(rng); break;
                    case 1: data[static_cast<std::size_t>(i)] = noise(rng) * 1e-7 + noise(rng); break;
                    case 2: data[static_cast<std::size_t>(i)] = noise(rng) * 1e150; break;
                    default:
                        data[static_cast<std::size_t>(i)] =
                            counts(rng) * std::exp(-(x - centre) * (x - centre) / 450.0) + 50.0;
                }
            }
            TNumerics plain;
            plain.FitPlain(n, FitWidth, data);
            fast.Fit(n, FitWidth, data);
            ExpectSameFit(fast, plain, n, "n=" + std::to_string(n) + " kind=" + std::to_string(kind));
            lean.FitLean(n, FitWidth, data);
            ExpectSameLeanFit(lean, plain, n, "lean, n=" + std::to_string(n) + " kind=" + std::to_string(kind));
            // Another window width takes another set of power sums. Its clipped windows count
            // only the channels inside the data, so two channels leave no parabola at all.
            if (round % 7 == 0 && n < 3) {
                const std::string plainError = ErrorOf([&] { plain.FitPlain(n, 10, data); });
                EXPECT_FALSE(plainError.empty());
                EXPECT_EQ(ErrorOf([&] { fast.Fit(n, 10, data); }), plainError);
                EXPECT_EQ(ErrorOf([&] { lean.FitLean(n, 10, data); }), plainError);
            } else if (kind == 3 && n >= 1000) {
                // A width other than 60 on absolute abscissae (clipped windows count their
                // channels), and beyond its shorter bound on centred ones.
                for (std::int32_t width : {40, 20}) {
                    plain.FitPlain(n, width, data);
                    fast.Fit(n, width, data);
                    ExpectSameFit(fast, plain, n, "width " + std::to_string(width) + ", n=" + std::to_string(n));
                    lean.FitLean(n, width, data);
                    ExpectSameLeanFit(lean, plain, n, "lean, width " + std::to_string(width) + ", n=" + std::to_string(n));
                }
            } else if (round % 7 == 0) {
                plain.FitPlain(n, 10, data);
                fast.Fit(n, 10, data);
                ExpectSameFit(fast, plain, n, "width 10, n=" + std::to_string(n));
                lean.FitLean(n, 10, data);
                ExpectSameLeanFit(lean, plain, n, "lean, width 10, n=" + std::to_string(n));
            }
        }
    }
}

// Where the slope extremes come from estimates and their bounds, ties and near-ties are what
// could go wrong: ramps whose windows share one slope in exact arithmetic (so the fit's rounding
// alone picks the extreme, from 40 open windows, or from too many, which takes every slope),
// the same peak twice, peaks near the end of long spectra where the determinants lose most,
// signed counts, narrow windows at their longest absolute data, and one or two windows inside
// the data. Each gives the plain fit's bits; the peaks are decided without every slope.
TEST_P(FitIdentity, SlopeExtremesFromBoundsOnTiesAndLongSpectra) {
    std::mt19937_64 rng(4242);
    struct TCase {
        const char* name;
        std::int32_t n, width;
        std::function<double(std::int32_t)> counts;
        bool decidedByBounds;  // whether some slope stays unformed by the search
    };
    const auto peak = [&](double centre, double height, double background) {
        return [=](std::int32_t i) {
            const double t = i - centre;
            const double shape = t < 0 ? std::exp(-0.5 * t * t / 16.0) : 0.85 * std::exp(-t / 7.0) + 0.15 * std::exp(-t / 18.0);
            return std::round(background + height * shape);
        };
    };
    const auto triangle = [](double from, double ramp, double step, double background) {
        return [=](std::int32_t i) {
            const double t = i - from;
            if (t < 0 || t > 2 * ramp) return background;
            return background + step * (t <= ramp ? t : 2 * ramp - t);
        };
    };
    std::poisson_distribution<int> noise(30.0);
    std::vector<double> noisy(16385);
    for (double& v : noisy) v = noise(rng);
    const TCase cases[] = {
        {"ramp of 100 channels", 4096, FitWidth, triangle(1000, 100, 37, 0), true},
        {"ramp of 100 over a background", 4096, FitWidth, triangle(3000, 100, 11, 5000), true},
        {"ramp of 1000 channels", 4096, FitWidth, triangle(500, 1000, 3, 10), false},
        {"the same peak twice", 8192, FitWidth,
         [=](std::int32_t i) { return peak(1000, 40000, 20)(i) + peak(5000, 40000, 0)(i); }, true},
        {"a peak at the end of 16384 channels", 16384, FitWidth,
         [&](std::int32_t i) { return peak(16000, 60000, 0)(i) + noisy[static_cast<std::size_t>(i)]; }, false},
        {"a peak at 14000 of 16384", 16384, FitWidth,
         [&](std::int32_t i) { return peak(14000, 60000, 0)(i) + noisy[static_cast<std::size_t>(i)]; }, true},
        {"signed counts", 8192, FitWidth,
         [&](std::int32_t i) { return peak(2000, 50000, 0)(i) - noisy[static_cast<std::size_t>(i)]; }, true},
        {"width 4 at its longest", TNumerics::AbsoluteLimit(4), 4,
         [&](std::int32_t i) { return peak(300, 50000, 10)(i) + noisy[static_cast<std::size_t>(i)]; }, true},
        {"width 10 at its longest", TNumerics::AbsoluteLimit(10), 10,
         [&](std::int32_t i) { return peak(4000, 50000, 10)(i) + noisy[static_cast<std::size_t>(i)]; }, true},
        {"width 1000", 8192, 1000, peak(4000, 6000, 100), true},
        {"one window inside the data", 62, FitWidth, peak(31, 1000, 5), false},
        {"two windows inside the data", 63, FitWidth, peak(31, 1000, 5), false},
    };
    TNumerics lean;
    for (const TCase& c : cases) {
        const TVect data = Data(static_cast<std::size_t>(c.n), [&](double i) { return c.counts(static_cast<std::int32_t>(i)); });
        TNumerics plain;
        plain.FitPlain(c.n, c.width, data);
        lean.FitLean(c.n, c.width, data);  // the power sums and bounds of this length, then on them
        constexpr double kUnformed = -1234.5;
        std::fill(lean.FSlope.begin() + 1, lean.FSlope.begin() + 1 + c.n, kUnformed);
        lean.FitLean(c.n, c.width, data);
        const bool unformed =
            std::find(std::as_const(lean.FSlope).begin() + 1, std::as_const(lean.FSlope).begin() + 1 + c.n, kUnformed) !=
            std::as_const(lean.FSlope).begin() + 1 + c.n;
        if (c.decidedByBounds) EXPECT_TRUE(unformed) << c.name;
        ExpectSameLeanFit(lean, plain, c.n, c.name);
    }
}

// Measured spectra of every kind at every even fit width from 4 to 100: the lean fit's
// extremes, vertices and (formed afterwards) slopes are the plain fit's.
TEST_P(FitIdentity, MeasuredSpectraAtEveryWidth) {
    const std::filesystem::path dir = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
    int read = 0;
    TNumerics lean;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        TVect data;
        try {
            TNumerics reader;
            data = TSpectrum(entry.path().string(), TFileKind::Text, 0, 0, reader, SilentNotices()).FData;
        } catch (const std::exception&) {
            continue;
        }
        ++read;
        const std::int32_t n = static_cast<std::int32_t>(data.Length()) - 1;
        for (std::int32_t width = 4; width <= 100; width += 2) {
            TNumerics plain;
            plain.FitPlain(n, width, data);
            lean.FitLean(n, width, data);
            ExpectSameLeanFit(lean, plain, n, entry.path().filename().string() + " width " + std::to_string(width));
        }
    }
    EXPECT_GE(read, 8);
}

// Integer counts take window sums formed by adding and dropping one term, exact only while no
// sum reaches 2^53: counts just below and just above that bound for each power of the channel,
// signed counts, negative zeros, and one fraction among integers give the plain fit's bits.
TEST_P(FitIdentity, IntegerCountsNearTheExactnessBound) {
    std::mt19937_64 rng(77);
    TNumerics fast, lean;
    const double two53 = 9007199254740992.0;
    struct TCase {
        const char* name;
        std::int32_t n;
        double largest;  // counts drawn in [-largest, largest] or [0, largest]
        bool signedCounts, negativeZeros, oneFraction;
    };
    const std::int32_t n = 3000;
    const double span = FitWidth + 1 + 1;  // the running sums' bound: span + 1 terms
    const TCase cases[] = {
        {"small counts", n, 50, false, false, false},
        {"v x^2 just inside", n, std::floor(two53 / 2 / span / n / n) - 1, false, false, false},
        {"v x^2 just outside", n, std::floor(two53 / 2 / span / n / n) + 7, false, false, false},
        {"v x just outside", n, std::floor(two53 / 2 / span / n) + 3, false, false, false},
        {"v just outside", n, std::floor(two53 / 2 / span) + 5, false, false, false},
        {"beyond 2^53", n, two53 * 4, false, false, false},
        {"signed", n, 4000, true, false, false},
        {"negative zeros", n, 30, true, true, false},
        {"one fraction", n, 3000, false, false, true},
        {"short", 7, 1000, true, true, false},
        // Width 10 fits 3000 channels from each window's centre, moving its sums while every
        // count times (h + 1)^2 (2h + 3) = 468 stays below 2^52.
        {"centred moves just inside", n, std::floor(two53 / 2 / 468) - 1, false, false, false},
        {"centred moves just outside", n, std::floor(two53 / 2 / 468) + 3, true, false, false},
    };
    ASSERT_TRUE(TNumerics::Centred(n, 10));
    ASSERT_FALSE(TNumerics::Centred(n, FitWidth));
    for (const TCase& c : cases) {
        TVect data(static_cast<std::size_t>(c.n) + 1);
        std::uniform_real_distribution<double> u(c.signedCounts ? -c.largest : 0.0, c.largest);
        for (std::int32_t i = 1; i <= c.n; ++i) {
            double v = std::round(u(rng));
            if (c.negativeZeros && i % 3 == 0) v = -0.0;
            data[static_cast<std::size_t>(i)] = v;
        }
        data[static_cast<std::size_t>(c.n / 2)] = c.largest;  // the bound itself, once
        if (c.oneFraction) data[static_cast<std::size_t>(c.n / 3)] += 0.1;
        for (std::int32_t width : {FitWidth, 10}) {
            TNumerics plain;
            plain.FitPlain(c.n, width, data);
            fast.Fit(c.n, width, data);
            ExpectSameFit(fast, plain, c.n, std::string(c.name) + " width " + std::to_string(width));
            lean.FitLean(c.n, width, data);
            ExpectSameLeanFit(lean, plain, c.n, std::string("lean, ") + c.name + " width " + std::to_string(width));
        }
    }
}

// The lean fit leaves the full fit's own arrays alone and small; a full fit on the same work
// object afterwards (as after a fault) grows them and gives the plain fit's bits, for lengths
// that grow and shrink.
TEST(Fit, LeanThenFullOnOneWorkObject) {
    TNumerics numerics;
    for (std::int32_t n : {500, 2000, 300, 4000}) {
        const TVect data = Data(static_cast<std::size_t>(n), [&](double i) {
            return std::round(40 + 9000 * std::exp(-(i - n / 3.0) * (i - n / 3.0) / 50.0));
        });
        TNumerics plain;
        plain.FitPlain(n, FitWidth, data);
        numerics.FitLean(n, FitWidth, data);
        ExpectSameLeanFit(numerics, plain, n, "lean n=" + std::to_string(n));
        numerics.Fit(n, FitWidth, data);
        ExpectSameFit(numerics, plain, n, "full n=" + std::to_string(n));
    }
}

INSTANTIATE_TEST_SUITE_P(VectorUnits, FitIdentity, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "BaseX86_64" : "Widest"; });

TEST(Fit, MaximaOfKnownShapes) {
    EXPECT_NEAR(Maximum(Data(400, [](double i) { return 20000 - (i - 100.3) * (i - 100.3); })), 100.3, 1e-9);
    EXPECT_NEAR(Maximum(Data(400, [](double i) { return 1000 * std::exp(-(i - 150) * (i - 150) / 200); })),
                150.0, 1e-9);
    for (double background : {0.0, 50.0}) {
        const double m = Maximum(Data(400, [&](double i) {
            return 10000 * std::exp(-(i - 200.3) * (i - 200.3) / (2 * 15 * 15)) + background;
        }));
        EXPECT_NEAR(m, 200.22, 0.01) << background;
    }
    const double mid = Maximum(Data(400, [](double i) { return 10000 * std::exp(-(i - 200.5) * (i - 200.5) / 450); }));
    EXPECT_TRUE(std::fabs(mid - 200.37) < 0.01 || std::fabs(mid - 200.63) < 0.01) << mid;
}

// The work object's fit width: 60 unless set, giving today's results bit for bit; a window of
// about twice a narrow peak's FWHM finds its centre, in the search and in the shift.
TEST(Fit, FitWidthOfTheWorkObject) {
    TSpectrum s;
    s.FData = Data(400, [](double i) { return 20 + 10000 * std::exp(-(i - 200.3) * (i - 200.3) / (2 * 2.5 * 2.5)); });
    TNumerics byDefault, sixty, eight;
    EXPECT_EQ(byDefault.FFitWidth, FitWidth);
    sixty.FFitWidth = 60;
    eight.FFitWidth = 8;
    const double wide = FindMaximum(s, byDefault);
    const double same = FindMaximum(s, sixty);
    EXPECT_EQ(std::memcmp(&wide, &same, sizeof wide), 0);
    TNumerics plain;
    plain.FitPlain(400, FitWidth, s.FData);
    const std::int32_t k = ArgMin(plain.FMaxSlopeIndex, plain.FMinSlopeIndex, plain.FDistance);
    const double reference = k + plain.FOffset[static_cast<std::size_t>(k)];
    EXPECT_EQ(std::memcmp(&wide, &reference, sizeof wide), 0);

    EXPECT_GT(std::fabs(wide - 200.3), 0.1);
    const double narrow = FindMaximum(s, eight);
    EXPECT_NEAR(narrow, 200.3, 0.1);
    const TShiftResult shift = ShiftToChannel(s, 150, eight, SilentNotices());
    EXPECT_EQ(shift.FChosenChannel + shift.FOffset, narrow);
}

// Up to AbsoluteLimit the fit keeps its absolute abscissae and today's bits (the value below is
// what the fit gave before centred abscissae existed); one channel more and the same peak is
// fitted from the window's centre, which agrees to 1e-4 here but not in every bit.
TEST(Fit, AbsoluteAbscissaeUpToTheBoundCentredBeyond) {
    ASSERT_EQ(TNumerics::AbsoluteLimit(FitWidth), 16384);
    EXPECT_LT(TNumerics::AbsoluteLimit(10), TNumerics::AbsoluteLimit(40));
    const auto peak = [](double i) {
        return std::round(20 + 20000 * std::exp(-0.5 * (i - 16000.4) * (i - 16000.4) / 64.0)) +
               static_cast<double>(static_cast<long>(i) * 7919 % 13);
    };
    const double today = 0x1.f4019b7062d23p+13;  // 16000.200897953071
    for (std::size_t n : {16384u, 16385u}) {
        TNumerics fast;
        const double m = Maximum(Data(n, peak));
        EXPECT_EQ(TNumerics::Centred(static_cast<std::int32_t>(n), FitWidth), n > 16384) << n;
        if (n == 16384)
            EXPECT_EQ(std::memcmp(&m, &today, sizeof m), 0) << m;
        else
            EXPECT_TRUE(m != today && std::fabs(m - today) < 1e-4) << m;
    }
}

// Long spectra: one peak far beyond the bound, which absolute abscissae lost (a 32768-channel
// spectrum gave 32398.6, sawtooth data -1 or -1.7e10), comes out at its centre.
TEST(Fit, LongSpectraFindTheirPeak) {
    struct TCase {
        std::size_t n;
        double centre;
        std::int32_t width;
    } cases[] = {{32768, 20000, 60}, {65535, 20000, 60}, {65535, 20000, 20}, {100000, 77777, 60}};
    for (const TCase& c : cases) {
        TSpectrum s;
        s.FData = Data(c.n, [&](double i) {
            return std::round(100 + 40000 * std::exp(-0.5 * (i - c.centre) * (i - c.centre) / (15.0 * 15.0))) +
                   static_cast<double>(static_cast<long>(i) % 7);
        });
        TNumerics numerics;
        numerics.FFitWidth = c.width;
        EXPECT_NEAR(FindMaximum(s, numerics), c.centre, 0.05) << c.n << " width " << c.width;
    }
}

// Widths other than 60 count only the channels inside the data in a clipped window, so that
// every window of an exact parabola gives that parabola back, at both ends too; width 60 keeps
// its count of 61, whose missing positions act as points at x = 0 with value 0.
TEST(Fit, ClippedWindowsOfOtherWidthsCountTheirChannels) {
    const std::size_t n = 120;
    const TVect data = Data(n, [](double i) { return 5000 - (i - 40.5) * (i - 40.5); });
    for (std::int32_t width : {4, 20, 40, 100}) {
        TNumerics numerics;
        numerics.Fit(static_cast<std::int32_t>(n), width, data);
        for (std::size_t j = 1; j <= n; ++j) {
            const double x = static_cast<double>(j);
            ASSERT_NEAR(numerics.FSlope[j], -2 * (x - 40.5), 1e-6) << "width " << width << " channel " << j;
            ASSERT_NEAR(numerics.FOffset[j] + x, 40.5, 1e-6) << "width " << width << " channel " << j;
        }
    }
    TNumerics sixty;
    sixty.Fit(static_cast<std::int32_t>(n), FitWidth, data);
    EXPECT_GT(std::fabs(sixty.FSlope[1] - 2 * 39.5), 1.0);
    EXPECT_NEAR(sixty.FSlope[60], -2 * (60 - 40.5), 1e-6);
}

TEST(Fit, FlatAndMarkedSpectra) {
    TNumerics numerics;
    const TVect flat = Data(300, [](double) { return 7.0; });
    numerics.Fit(300, FitWidth, flat);
    EXPECT_EQ(numerics.FMaxSlopeIndex, 1);
    EXPECT_EQ(numerics.FMinSlopeIndex, 300);
    // All zero: every parabola carries the marker, the lowest index of the range wins.
    const TVect zero = Data(300, [](double) { return 0.0; });
    numerics.Fit(300, FitWidth, zero);
    EXPECT_EQ(numerics.FOffset[1], -2.0);
    EXPECT_EQ(numerics.FDistance[1], 2.0);
    EXPECT_EQ(Maximum(zero), -1.0);
}

TEST(Fit, ReusedWorkArraysGiveFreshResults) {
    const TVect longer = Data(900, [](double i) { return 500 + 3000 * std::exp(-(i - 600) * (i - 600) / 800); });
    const TVect shorter = Data(250, [](double i) { return 40 + 900 * std::exp(-(i - 91.7) * (i - 91.7) / 300); });
    TSpectrum a, b;
    a.FData = longer;
    b.FData = shorter;
    TNumerics reused, fresh;
    FindMaximum(b, reused);
    FindMaximum(a, reused);
    EXPECT_EQ(reused.FSlope.Length(), 901u);
    EXPECT_EQ(FindMaximum(b, reused), FindMaximum(b, fresh));
    EXPECT_EQ(reused.FSlope.Length(), 901u);
}

// Faults raise the message of the first fault in the plain order of evaluation, and leave
// no infinity or NaN in the results.
TEST(Fit, FloatingPointFaults) {
    struct Case {
        const char* name;
        TVect data;
        const char* message;
    };
    TVect hugeSums = Data(200, [](double) { return 0.0; });
    hugeSums[1] = 1.5e308;
    hugeSums[2] = 1.5e308;
    const Case cases[] = {
        {"no data", TVect(), msg::InvalidOperation},
        {"element 0 only", TVect{5.0}, msg::InvalidOperation},
        {"one channel", TVect{0.0, 5.0}, msg::InvalidOperation},
        {"one zero channel", TVect{0.0, 0.0}, msg::InvalidOperation},
        {"a value whose x-squared product overflows", Data(200, [](double i) { return i == 50 ? 1e306 : 1; }),
         msg::Overflow},
        {"window sums that overflow", hugeSums, msg::Overflow},
        {"a determinant beyond the range of doubles", Data(200, [](double i) { return i == 100 ? 1e300 : 0.0; }),
         msg::Overflow},
    };
    for (const auto& c : cases) {
        TSpectrum s;
        s.FData = c.data;
        TNumerics fast, plain, full;
        EXPECT_EQ(ErrorOf([&] { FindMaximum(s, fast); }), c.message) << c.name;
        const std::int32_t n = static_cast<std::int32_t>(c.data.Length()) - 1;
        EXPECT_EQ(ErrorOf([&] { plain.FitPlain(n, FitWidth, c.data); }), c.message) << c.name;
        EXPECT_EQ(ErrorOf([&] { full.Fit(n, FitWidth, c.data); }), c.message) << c.name;
        for (const TNumerics* numerics : {&fast, &full}) {
            EXPECT_FALSE(numerics->HoldsFitOf(n, FitWidth, c.data)) << c.name;
            for (const TVect* v : {&numerics->FSlope, &numerics->FDistance, &numerics->FOffset})
                for (double x : *v) ASSERT_TRUE(std::isfinite(x)) << c.name;
        }
    }
    // Two channels already give a fit.
    EXPECT_TRUE(std::isfinite(Maximum(TVect{0.0, 3.0, 5.0})));
}

TEST(Fit, ArgMinTakesTheLowestIndexAndStartWhenEmpty) {
    const TVect v{9, 3, 1, 4, 1, 5};
    EXPECT_EQ(ArgMin(0, 5, v), 2);
    EXPECT_EQ(ArgMin(3, 5, v), 4);
    EXPECT_EQ(ArgMin(4, 1, v), 4);
}

}  // namespace
