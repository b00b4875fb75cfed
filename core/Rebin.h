#pragma once
// Rebinning: adjacent channels summed into coarser ones.
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvalen {

class TNumerics;
class TSpectrum;

inline constexpr std::int32_t MinBinFactor = 1;
inline constexpr std::int32_t MaxBinFactor = 1000;

namespace msg {
inline constexpr const char* BinFactorRange = "The bin factor must be from 1 to 1000";
}  // namespace msg

struct TRebinResult {
    std::int32_t FFactor = 1;
    std::size_t FChannelsBefore = 0;
    std::size_t FChannelsAfter = 0;
    std::size_t FDroppedChannels = 0;  // the incomplete last bin: channels left out at the end
    double FTotalBefore = 0.0;         // channels 1..N before
    double FTotalAfter = 0.0;          // channels 1..M after: the total less the dropped counts
    double FDroppedCounts = 0.0;
    std::int32_t FFitWidth = 0;        // the fit width of the maximum search that followed
};

// Sums every `factor` adjacent channels into one, from channel 1: new channel j holds old
// channels (j-1)*factor+1 to j*factor. Channels at the end that do not fill a bin are dropped.
// The spectrum's FBinning is multiplied by factor (the calibration it is written with), and its
// maximum is searched again with the fit width the checks advise for the coarser channels
// (AdvisedFitWidth from numerics' width), whether it was shifted or not. Factor 1 changes
// nothing and searches nothing. A factor outside 1 to 1000 throws msg::BinFactorRange and
// changes nothing; a sum beyond the range of doubles throws "Floating point overflow" and
// changes nothing; the maximum search's errors come after the data have changed.
TRebinResult RebinSpectrum(TSpectrum& spectrum, std::int32_t factor, TNumerics& numerics);

// What a rebinning that dropped channels says: "rebinning by K dropped the last N channels (C
// counts), which fill no bin"; empty when it dropped none.
std::string RebinNotice(const TRebinResult& result);

}  // namespace corvalen
