#pragma once
// Robust statistics of a batch: the median and the median absolute deviation, and the band of
// k deviations around the median that tells outliers from the rest.
#include <cstddef>
#include <span>
#include <vector>

namespace corvalen {

class TVect;

// The median of values (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);

// The median of |value - median|.
double MedianAbsoluteDeviation(std::span<const double> values, double median);

// The band median ± k·MAD of values.
struct TBand {
    double FMedian = 0.0;
    double FMad = 0.0;
    double FLow = 0.0;
    double FHigh = 0.0;
    bool Outside(double value) const { return value < FLow || value > FHigh; }
};
TBand MadBand(std::span<const double> values, double k);

// The band of total counts: median ± k·spread, the spread being the MAD but at least the square
// root of the median (counting statistics) and at least 1, as the checks take it. FMad stays
// the MAD.
TBand CountsBand(std::span<const double> values, double k);

// Positions (ascending) of the values strictly outside the band.
std::vector<std::size_t> OutsideBand(std::span<const double> values, const TBand& band);

// The sum of channels 1 to the last index of data (element 0 is no channel).
double TotalCounts(const TVect& data);

}  // namespace corvalen
