#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "core/Checks.h"
#include "core/Rebin.h"
#include "core/TNumerics.h"

namespace corvalen::testing {
namespace {

// A Gaussian peak (sigma in channels) over a flat background, in counts.
TSpectrum Peak(std::size_t channels, double centre, double sigma) {
    TSpectrum s;
    s.FData = TVect(channels + 1);
    for (std::size_t i = 1; i <= channels; ++i) {
        const double d = (double(i) - centre) / sigma;
        s.FData[i] = std::round(20 + 10000 * std::exp(-0.5 * d * d));
    }
    return s;
}

double Total(const TVect& data) {
    return std::accumulate(data.begin() + 1, data.end(), 0.0);
}

TEST(Rebin, SumsAdjacentChannelsFromTheFirst) {
    struct Case {
        std::int32_t factor;
        std::vector<double> after;
        std::size_t dropped;
        double droppedCounts;
    };
    // Channels 1..10 hold 1..10.
    const std::vector<Case> cases = {
        {2, {3, 7, 11, 15, 19}, 0, 0},
        {3, {6, 15, 24}, 1, 10},
        {4, {10, 26}, 2, 19},
        {10, {55}, 0, 0},
        {11, {}, 10, 55},
    };
    for (const Case& c : cases) {
        TSpectrum s;
        s.FData = TVect(11);
        for (std::size_t i = 1; i <= 10; ++i) s.FData[i] = double(i);
        s.FBinning = 2;
        TNumerics numerics;
        TRebinResult r;
        try {
            r = RebinSpectrum(s, c.factor, numerics);
        } catch (const CorvalenError&) {
            // Too few channels for the maximum search; the data are rebinned all the same.
        }
        std::vector<double> after(s.FData.begin() + 1, s.FData.end());
        EXPECT_EQ(after, c.after) << c.factor;
        EXPECT_EQ(s.FData[0], 0.0);
        EXPECT_EQ(s.FBinning, 2 * c.factor);
        if (c.factor <= 4) {  // the fit ran
            EXPECT_EQ(r.FDroppedChannels, c.dropped);
            EXPECT_EQ(r.FDroppedCounts, c.droppedCounts);
            EXPECT_EQ(r.FTotalBefore, 55);
            EXPECT_EQ(r.FTotalAfter + r.FDroppedCounts, r.FTotalBefore);
        }
    }
}

TEST(Rebin, FactorOneAndFactorsOutOfRange) {
    TSpectrum s = Peak(400, 200.3, 10);
    const TVect before = s.FData;
    TNumerics numerics;
    s.FMaxPosition = -1;  // a factor of 1 searches nothing
    const TRebinResult r = RebinSpectrum(s, 1, numerics);
    EXPECT_EQ(s.FData, before);
    EXPECT_EQ(s.FMaxPosition, -1);
    EXPECT_EQ(r.FTotalAfter, Total(before));
    for (const std::int32_t factor : {0, -2, 1001}) {
        EXPECT_EQ(ErrorOf([&] { RebinSpectrum(s, factor, numerics); }), msg::BinFactorRange);
        EXPECT_EQ(s.FData, before);
        EXPECT_EQ(s.FBinning, 1);
    }
}

TEST(Rebin, TheMaximumIsFoundWithTheAdvisedFitWidth) {
    // A peak of FWHM about 47 channels; rebinned by 8 about 6 coarse channels, which a window of
    // 61 channels would bias toward the tail.
    TSpectrum s = Peak(4000, 1000.5, 20);
    s.FShifted = true;  // searched again all the same: the channels are new
    TNumerics numerics;
    const TRebinResult r = RebinSpectrum(s, 8, numerics);
    EXPECT_EQ(numerics.FFitWidth, FitWidth);  // the caller's width is left as it was
    EXPECT_EQ(r.FFitWidth, AdvisedFitWidth(s.FData, FitWidth));
    EXPECT_LT(r.FFitWidth, FitWidth);
    EXPECT_EQ(r.FFitWidth % 2, 0);
    // Old channel 1000.5 lies in coarse channel (1000.5 - 0.5) / 8 + 0.5 = 125.5.
    EXPECT_NEAR(s.FMaxPosition, 125.5, 0.25);
    TNumerics advised;
    advised.FFitWidth = r.FFitWidth;
    EXPECT_EQ(s.FMaxPosition, FindMaximum(s, advised));
    EXPECT_EQ(r.FTotalAfter, Total(Peak(4000, 1000.5, 20).FData));

    // A peak the window suits keeps the width.
    TSpectrum wide = Peak(4000, 1000.5, 200);
    EXPECT_EQ(RebinSpectrum(wide, 2, numerics).FFitWidth, FitWidth);
}

}  // namespace
}  // namespace corvalen::testing
