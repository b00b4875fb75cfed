// The shift modes beside the first-order estimate, and shifts to a given position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"

namespace corvalen {
namespace {

using testing::ErrorOf;

// A peak with a steep rising edge from zero counts, where the first-order estimate goes
// negative: 400 channels, rise at channel 150, maximum near 160, nothing from channel 390 on.
TSpectrum SteepPeak() {
    TSpectrum s;
    s.FData = TVect(401);
    for (int i = 1; i <= 400; ++i) {
        const double x = i - 150.0;
        s.FData[i] = x < 0 ? 0.0 : std::round(8000.0 * (1.0 - std::exp(-x / 6.0)) * std::exp(-x / 12.0));
    }
    return s;
}

double Total(const TVect& v) { return std::accumulate(v.begin() + 1, v.end(), 0.0); }
double FirstMoment(const TVect& v) {
    double m = 0;
    for (std::size_t i = 1; i < v.Length(); ++i) m += double(i) * v[i];
    return m;
}

// Linear sharing keeps the total and moves the centre of the counts by exactly the move; no
// channel goes negative; a whole-channel move copies the values; integer mode moves whole
// channels by the nearest whole move.
TEST(ShiftModes, ConserveAndIntegerOverPositions) {
    const TSpectrum source = SteepPeak();
    TNumerics numerics;
    const double total = Total(source.FData), moment = FirstMoment(source.FData);
    for (double position : {160.0, 160.3, 159.75, 161.5, 120.0}) {
        const std::int32_t target = 100;
        SCOPED_TRACE(position);
        TSpectrum s = SteepPeak();
        const TShiftResult r = ShiftToChannel(s, target, numerics, SilentNotices(), {TShiftMode::Conserve, position});
        EXPECT_TRUE(s.FShifted);
        EXPECT_EQ(r.FChosenChannel, std::int32_t(std::nearbyint(position)));
        EXPECT_DOUBLE_EQ(r.FOffset, position - std::nearbyint(position));
        const std::int64_t d = r.FChosenChannel;
        ASSERT_EQ(s.FData.Length(), source.FData.Length() - std::size_t(d - target));
        EXPECT_GE(*std::min_element(s.FData.begin(), s.FData.end()), 0.0);
        // Every count (channels 150 to 389) stays within the channels kept.
        const double move = target - position;
        EXPECT_NEAR(Total(s.FData), total, 1e-9 * total);
        EXPECT_NEAR(FirstMoment(s.FData), moment + move * total, 1e-9 * moment);
        if (position == std::floor(position)) {
            for (std::size_t t = 1; t < s.FData.Length(); ++t) EXPECT_EQ(s.FData[t], source.FData[t + std::size_t(d - target)]);
        }

        TSpectrum w = SteepPeak();
        ShiftToChannel(w, target, numerics, SilentNotices(), {TShiftMode::Integer, position});
        const std::int64_t whole = std::int64_t(std::nearbyint(move));
        for (std::int64_t t = 1; t < std::int64_t(w.FData.Length()); ++t) {
            const std::int64_t i = t - whole;
            EXPECT_EQ(w.FData[std::size_t(t)], i >= 1 && i <= 400 ? source.FData[std::size_t(i)] : 0.0) << t;
        }
    }
}

// The first-order estimate at a given position is the default shift when the position is the
// parabola's; the default writes negatives on the steep edge where conserve writes none.
TEST(ShiftModes, FirstOrderAtAPositionAndTheParabola) {
    TNumerics numerics;
    TSpectrum byDefault = SteepPeak();
    const TShiftResult r = ShiftToChannel(byDefault, 60, numerics, SilentNotices());
    TSpectrum atPosition = SteepPeak();
    ShiftToChannel(atPosition, 60, numerics, SilentNotices(), {TShiftMode::FirstOrder, r.FChosenChannel + r.FOffset});
    EXPECT_EQ(atPosition.FData, byDefault.FData);
    ASSERT_NE(r.FOffset, 0.0);
    EXPECT_LT(*std::min_element(byDefault.FData.begin() + 1, byDefault.FData.end()), 0.0);

    TSpectrum conserved = SteepPeak();
    const TShiftResult c = ShiftToChannel(conserved, 60, numerics, SilentNotices(), {TShiftMode::Conserve, {}});
    EXPECT_EQ(c.FChosenChannel, r.FChosenChannel);
    EXPECT_EQ(c.FOffset, r.FOffset);
    EXPECT_GE(*std::min_element(conserved.FData.begin(), conserved.FData.end()), 0.0);

    // Out of place gives the same values.
    TVect out;
    ShiftedData(SteepPeak(), 60, numerics, SilentNotices(), out, {TShiftMode::Conserve, {}});
    EXPECT_EQ(out, conserved.FData);
}

TEST(ShiftModes, RefusalsLeaveTheData) {
    TNumerics numerics;
    for (TShiftMode mode : {TShiftMode::FirstOrder, TShiftMode::Conserve, TShiftMode::Integer}) {
        TSpectrum s = SteepPeak();
        EXPECT_EQ(ErrorOf([&] { ShiftToChannel(s, 200, numerics, SilentNotices(), {mode, 160.2}); }), msg::ShiftedRight);
        EXPECT_TRUE(s.FShifted);
        EXPECT_EQ(s.FData, SteepPeak().FData);
        EXPECT_EQ(ErrorOf([&] { ShiftToChannel(s, 0, numerics, SilentNotices(), {mode, 160.2}); }), msg::ChannelBelowOne);
        EXPECT_EQ(ShiftModeByName(ShiftModeName(mode)), mode);
    }
    EXPECT_FALSE(ShiftModeByName("linear"));
}

// Measured spectra shifted to channel 20 by linear sharing: no negatives, and the total of the
// channels kept is what the sharing gives them.
TEST(ShiftModes, ConserveOnMeasuredSpectra) {
    const std::filesystem::path dir = CORVALEN_SOURCE_DIR "/../shared/real-spectra";
    if (!std::filesystem::exists(dir / "CPI_A_001.dat")) GTEST_SKIP() << "no measured spectra";
    TNumerics numerics;
    for (int k = 1; k <= 5; ++k) {
        TSpectrum s((dir / ("CPI_A_00" + std::to_string(k) + ".dat")).string(), TFileKind::Text, 0, 0, numerics,
                    SilentNotices());
        const TVect before = s.FData;
        const TShiftResult r = ShiftToChannel(s, 20, numerics, SilentNotices(), {TShiftMode::Conserve, {}});
        // Channel i moves to i + move; its share above index 0 stays.
        const double move = 20.0 - (r.FChosenChannel + r.FOffset);
        double kept = 0;
        for (std::size_t i = 1; i < before.Length(); ++i) {
            const double to = double(i) + move, whole = std::floor(to), share = to - whole;
            if (whole >= 1 && whole < double(s.FData.Length())) kept += (1 - share) * before[i];
            if (whole + 1 >= 1 && whole + 1 < double(s.FData.Length())) kept += share * before[i];
        }
        EXPECT_NEAR(Total(s.FData), kept, 1e-9 * kept) << k;
        EXPECT_GE(*std::min_element(s.FData.begin(), s.FData.end()), 0.0) << k;
    }
}

}  // namespace
}  // namespace corvalen
