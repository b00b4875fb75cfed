/*
 * Computes medians, the bands around them that mark outliers, and the total of a spectrum's
 * counts. Both bands start from the median and the median absolute deviation; the one for counts
 * then widens its limits where that deviation is too small.
 */
#include "core/Statistics.h"

#include <algorithm>
#include <cmath>

#include "core/TVect.h"

namespace corvalen {

// Takes its own copy because nth_element reorders it. For 4, 1, 3, 2 the upper middle is 3, the
// largest value before it is 2, and the result 2.5.
double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + std::ptrdiff_t(mid));
    return lower + (upper - lower) / 2.0;
}

double MedianAbsoluteDeviation(std::span<const double> values, double median) {
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (double v : values) deviations.push_back(std::fabs(v - median));
    return Median(std::move(deviations));
}

TBand MadBand(std::span<const double> values, double k) {
    TBand band;
    band.FMedian = Median(std::vector<double>(values.begin(), values.end()));
    band.FMad = MedianAbsoluteDeviation(values, band.FMedian);
    const double half = k * band.FMad;
    band.FLow = band.FMedian - half;
    band.FHigh = band.FMedian + half;
    return band;
}

TBand CountsBand(std::span<const double> values, double k) {
    TBand band = MadBand(values, k);
    // Identical totals have a MAD of 0, which would make any difference an outlier. With median
    // 10000, MAD 20 and k 3 the spread is 100 and the band 9700 to 10300.
    const double spread = std::max({band.FMad, 1.0, std::sqrt(std::fabs(band.FMedian))});
    band.FLow = band.FMedian - k * spread;
    band.FHigh = band.FMedian + k * spread;
    return band;
}

std::vector<std::size_t> OutsideBand(std::span<const double> values, const TBand& band) {
    std::vector<std::size_t> outside;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (band.Outside(values[i])) outside.push_back(i);
    return outside;
}

double TotalCounts(const TVect& data) {
    double total = 0.0;
    for (std::size_t i = 1; i < data.Length(); ++i) total += data[i];
    return total;
}

}  // namespace corvalen
