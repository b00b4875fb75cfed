// Median, median absolute deviation and the outlier band of a batch.
#include <gtest/gtest.h>

#include "core/Statistics.h"
#include "core/TVect.h"

namespace corvalen::testing {
namespace {

TEST(Statistics, MedianAndDeviationOfSmallBatches) {
    struct Case {
        std::vector<double> values;
        double median, mad;
    };
    for (const Case& c : {Case{{}, 0.0, 0.0},
                          Case{{7.5}, 7.5, 0.0},
                          Case{{3, 1, 2}, 2.0, 1.0},
                          Case{{4, 1, 3, 2}, 2.5, 1.0},              // even: mean of the middle two
                          Case{{220.1, 220.3, 235.0, 219.9, 220.2}, 220.2, 0.1},
                          Case{{5, 5, 5, 9}, 5.0, 0.0},              // most alike: no spread
                          Case{{-1e300, 1e300}, 0.0, 1e300}}) {      // no overflow in the mean
        SCOPED_TRACE(::testing::PrintToString(c.values));
        const double median = Median(c.values);
        EXPECT_DOUBLE_EQ(median, c.median);
        EXPECT_NEAR(MedianAbsoluteDeviation(c.values, median), c.mad, 1e-12 * (1 + c.mad));
    }
}

TEST(Statistics, TheBandFindsThePeaksMovedFarOff) {
    // Forty maxima spread over ±0.4 channels around 200, three of them moved far off.
    std::vector<double> maxima;
    for (int i = 0; i < 40; ++i) maxima.push_back(200.0 + 0.02 * ((i * 17) % 41 - 20));
    maxima[5] = 230.0;
    maxima[17] = 170.5;
    maxima[33] = 203.0;
    const TBand band = MadBand(maxima, 3.5);
    EXPECT_NEAR(band.FMedian, 200.0, 0.05);
    EXPECT_GT(band.FMad, 0.1);
    EXPECT_LT(band.FMad, 0.3);
    EXPECT_EQ(OutsideBand(maxima, band), (std::vector<std::size_t>{5, 17, 33}));
    // On the band's edge is inside.
    const TBand edge{1.0, 0.5, 0.0, 2.0};
    EXPECT_EQ(OutsideBand(std::vector<double>{0.0, 2.0, -0.001, 2.001}, edge),
              (std::vector<std::size_t>{2, 3}));
}

TEST(Statistics, TotalCountsLeavesElementZeroOut) {
    TVect data(4);
    data[0] = 1000;
    data[1] = 1.5;
    data[2] = 2;
    data[3] = -0.5;
    EXPECT_EQ(TotalCounts(data), 3.0);
    EXPECT_EQ(TotalCounts(TVect()), 0.0);
}

}  // namespace
}  // namespace corvalen::testing
