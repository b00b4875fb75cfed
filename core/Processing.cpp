#include "Processing.h"

#include <cmath>
#include <utility>

#include "CorvalenError.h"
#include "TNumerics.h"
#include "TSpectrum.h"

namespace corvalen {

void CheckShiftTarget(std::int32_t channel) {
    if (channel < 1) throw CorvalenError(msg::ChannelBelowOne);
}

TShiftResult ShiftToChannel(TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                            TNotices& notices) {
    CheckShiftTarget(channel);
    spectrum.FShifted = true;
    TVect& data = spectrum.FData;
    const std::int32_t d = FitMaximumChannel(data, numerics);
    const std::int64_t length = static_cast<std::int64_t>(data.Length());
    const std::int64_t n = length - 1;

    TShiftResult result;
    const double frac = numerics.FOffset[static_cast<std::size_t>(d)];
    result.FChosenChannel = d;
    result.FOffset = frac;
    if (numerics.FDistance[static_cast<std::size_t>(d)] > 1.0) {
        result.FFarVertex = true;
        notices.FarVertex(spectrum);
    }

    const std::int64_t s = std::int64_t{channel} - d;
    if (s > 0) throw CorvalenError(msg::ShiftedRight);
    // With channel >= 1 and d <= n the new length is at least 2.
    const std::int64_t newLength = length + s;

    const double* slope = std::as_const(numerics.FSlope).Data();
    // Check first, so that an overflow leaves the data (and their stamp) as they were.
    const double* before = std::as_const(data).Data();
    for (std::int64_t i = std::max<std::int64_t>(1, -s); i <= n; ++i)
        if (!std::isfinite(before[i] + frac * slope[i])) throw CorvalenError(msg::Overflow);
    double* values = data.Data();
    for (std::int64_t i = 1; i <= n; ++i) {
        const std::int64_t t = i + s;
        if (t >= 0) values[t] = values[i] + frac * slope[i];
    }
    data.SetLength(static_cast<std::size_t>(newLength));
    return result;
}

void RemoveChannels(TSpectrum& spectrum, std::int32_t n, std::uint8_t mode, TNumerics& numerics) {
    TVect& data = spectrum.FData;
    const std::int64_t length = static_cast<std::int64_t>(data.Length());
    if (mode == 0) {
        if (n < 0 || n > length) throw CorvalenError(msg::RangeCheck);
        double* values = data.Data();
        for (std::int64_t c = 0; c < length - n; ++c) values[c] = values[c + n];
        data.SetLength(static_cast<std::size_t>(length - n));
    } else if (mode == 1) {
        if (n > 0 && n < length) data.SetLength(static_cast<std::size_t>(n));
    }
    if (!spectrum.FShifted) spectrum.FMaxPosition = FindMaximum(spectrum, numerics);
}

TChannelRange SuggestChannelRange(const TVect& data) {
    const std::int64_t length = static_cast<std::int64_t>(data.Length());
    const std::int64_t start = length / 2;
    const std::int64_t k = length / 10;
    double sum = 0.0;
    for (std::int64_t i = start; i <= start + k && i < length; ++i) sum += data[static_cast<std::size_t>(i)];
    if (!std::isfinite(sum)) throw CorvalenError(msg::Overflow);
    if (k == 0) throw CorvalenError(sum == 0.0 ? msg::InvalidOperation : msg::DivisionByZero);
    const double level = sum / static_cast<double>(k);
    const double band = 0.2 * level;
    auto qualifies = [&](double v) {
        const double gap = v - level;
        if (!std::isfinite(gap)) throw CorvalenError(msg::Overflow);
        return std::fabs(gap) < band && v != 0.0;
    };
    TChannelRange range;
    range.FFirstChannel = length;
    for (std::int64_t i = 0; i < length; ++i) {
        if (qualifies(data[static_cast<std::size_t>(i)])) {
            range.FFirstChannel = i;
            break;
        }
    }
    range.FLastChannel = 0;
    for (std::int64_t i = length - 1; i >= 1; --i) {
        if (qualifies(data[static_cast<std::size_t>(i)])) {
            range.FLastChannel = i;
            break;
        }
    }
    return range;
}

}  // namespace corvalen
