#pragma once
// What a maximum search found, for drawing: the window of the winning channel and its parabola.
#include <cstdint>
#include <optional>

#include "TVect.h"

namespace corvalen {

class TNumerics;

struct TFitWindow {
    std::int32_t FChannel = 0;  // the winning channel d
    std::int32_t FFirst = 0;    // the window's channels inside the data: d - h .. d + h,
    std::int32_t FLast = 0;     // clipped to 1 .. the last channel
    double FA = 0, FB = 0, FC = 0;  // the window's parabola A x^2 + B x + C, x the channel
    double FMaximum = 0;        // the maximum position the search gives (FindMaximum's)

    double ValueAt(double x) const { return (FA * x + FB) * x + FC; }
};

// The maximum search over channels 1 to the last index of data with the fit width of numerics,
// and the parabola of the winning channel's window, fitted as the search fits it (positions
// outside the data count as points at 0 with value 0). Nothing for data that no search can fit
// (fewer than three channels, a floating-point fault).
std::optional<TFitWindow> FitWindowOf(const TVect& data, TNumerics& numerics);

}  // namespace corvalen
