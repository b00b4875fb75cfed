/*
 * Sums groups of adjacent channels into coarser ones and finds the spectrum's maximum anew. The
 * new data are built and checked aside before the spectrum is touched, so a bad factor or an
 * overflow leaves it unchanged. The search runs last, on the new data, with a fit width lent to
 * the shared numerics object and taken back afterwards.
 */
#include "Rebin.h"

#include <cmath>
#include <vector>

#include "Checks.h"
#include "CorvalenError.h"
#include "Numbers.h"
#include "TNumerics.h"
#include "TSpectrum.h"

namespace corvalen {

TRebinResult RebinSpectrum(TSpectrum& spectrum, std::int32_t factor, TNumerics& numerics) {
    if (factor < MinBinFactor || factor > MaxBinFactor) throw CorvalenError(msg::BinFactorRange);
    const TVect& data = spectrum.FData;
    const std::size_t n = ChannelCount(data);
    const std::size_t k = static_cast<std::size_t>(factor);
    TRebinResult result;
    result.FFactor = factor;
    result.FChannelsBefore = n;
    result.FFitWidth = numerics.FFitWidth;
    for (std::size_t i = 1; i <= n; ++i) result.FTotalBefore += data[i];
    if (factor == 1) {
        result.FChannelsAfter = n;
        result.FTotalAfter = result.FTotalBefore;
        return result;
    }
    // With 10 channels and factor 4 there are 2 bins, from channels 1-4 and 5-8; channels 9 and 10
    // are counted as dropped.
    const std::size_t bins = n / k;
    std::vector<double> binned(bins + 1, 0.0);
    for (std::size_t j = 1; j <= bins; ++j) {
        double sum = 0.0;
        for (std::size_t i = (j - 1) * k + 1; i <= j * k; ++i) sum += data[i];
        binned[j] = sum;
        result.FTotalAfter += sum;
    }
    for (std::size_t i = bins * k + 1; i <= n; ++i) result.FDroppedCounts += data[i];
    if (!std::isfinite(result.FTotalAfter) || !std::isfinite(result.FDroppedCounts) ||
        !std::isfinite(result.FTotalBefore))
        throw CorvalenError(msg::Overflow);
    result.FChannelsAfter = bins;
    result.FDroppedChannels = n - bins * k;

    // From here on data, a reference to this member, shows the binned values, so the old counts
    // must have been summed before.
    spectrum.FData = TVect(std::move(binned));
    spectrum.FBinning *= factor;
    const std::int32_t width = numerics.FFitWidth;
    result.FFitWidth = AdvisedFitWidth(spectrum.FData, width);
    numerics.FFitWidth = result.FFitWidth;
    try {
        const TMaximumFound found = LocateMaximum(spectrum, numerics);
        spectrum.FMaxPosition = found.FPosition;
        spectrum.FMaxSearch = found.FSearch;
    } catch (...) {
        // The caller's width is restored on failure too, but the spectrum keeps its binned data
        // and new FBinning beside the old maximum.
        numerics.FFitWidth = width;
        throw;
    }
    numerics.FFitWidth = width;
    return result;
}

std::string RebinNotice(const TRebinResult& r) {
    if (r.FDroppedChannels == 0) return {};
    return "rebinning by " + std::to_string(r.FFactor) + " dropped the last " +
           std::to_string(r.FDroppedChannels) + (r.FDroppedChannels == 1 ? " channel" : " channels") +
           " (" + FormatGeneral15(r.FDroppedCounts) + " counts), which fill no bin";
}

}  // namespace corvalen
