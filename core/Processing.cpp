#include "Processing.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "CorvalenError.h"
#include "TNumerics.h"
#include "TSpectrum.h"

namespace corvalen {

const char* ShiftModeName(TShiftMode mode) noexcept {
    switch (mode) {
        case TShiftMode::Conserve: return "conserve";
        case TShiftMode::Integer: return "integer";
        case TShiftMode::FirstOrder: break;
    }
    return "first-order";
}

std::optional<TShiftMode> ShiftModeByName(std::string_view name) noexcept {
    if (name == "first-order") return TShiftMode::FirstOrder;
    if (name == "conserve") return TShiftMode::Conserve;
    if (name == "integer") return TShiftMode::Integer;
    return std::nullopt;
}

void CheckShiftTarget(std::int32_t channel) {
    if (channel < 1) throw CorvalenError(msg::ChannelBelowOne);
}

namespace {

// The part of a shift that decides it: the fit (or the one held for these data), the chosen
// channel and offset, the "cc" notice, and every refusal, all before any value is written.
struct TShiftPlan {
    TShiftResult FResult;
    std::int64_t FShift = 0;      // s = channel - d, at most 0
    std::int64_t FNewLength = 0;
    const double* FSlope = nullptr;
    std::int64_t FSlopesTo = 0;  // the last channel whose slope FSlope holds
};

// keep: see TShiftHow::FKeep.
TShiftPlan PlanShift(const TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                     TNotices& notices, std::int64_t keep = -1) {
    const TVect& data = spectrum.FData;
    const std::int32_t d = FitMaximumChannel(data, numerics);
    const std::int64_t length = static_cast<std::int64_t>(data.Length());
    const std::int64_t n = length - 1;

    TShiftPlan plan;
    TShiftResult& result = plan.FResult;
    const double frac = std::as_const(numerics.FOffset)[static_cast<std::size_t>(d)];
    result.FChosenChannel = d;
    result.FOffset = frac;
    if (std::as_const(numerics.FDistance)[static_cast<std::size_t>(d)] > 1.0) {
        result.FFarVertex = true;
        notices.FarVertex(spectrum);
    }

    const std::int64_t s = std::int64_t{channel} - d;
    if (s > 0) throw CorvalenError(msg::ShiftedRight);
    plan.FShift = s;
    // With channel >= 1 and d <= n the new length is at least 2.
    plan.FNewLength = length + s;

    // Channels that land at keep or beyond take no slope where the fit left them out; no sum
    // of such a channel and its share of a slope could overflow.
    plan.FSlopesTo = keep >= 0 && numerics.SlopesLeftOut() ? std::min<std::int64_t>(n, keep - 1 - s) : n;
    plan.FSlope = numerics.Slopes(std::max<std::int64_t>(1, -s), plan.FSlopesTo);
    // Check first, so that an overflow leaves the data (and their stamp) as they were.
    const double* before = data.Data();
    for (std::int64_t i = std::max<std::int64_t>(1, -s); i <= plan.FSlopesTo; ++i)
        if (!std::isfinite(before[i] + frac * plan.FSlope[i])) throw CorvalenError(msg::Overflow);
    return plan;
}

// The plan of a shift of another mode or to a given position: d, the offset and the refusals as
// above; the slopes only where the first-order estimate needs them.
TShiftPlan PlanShiftHow(const TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                        TNotices& notices, const TShiftHow& how) {
    if (!how.FPosition) {
        TShiftPlan plan = PlanShift(spectrum, channel, numerics, notices);
        if (how.FMode != TShiftMode::FirstOrder) plan.FSlope = nullptr;
        return plan;
    }
    const double position = *how.FPosition;
    if (!std::isfinite(position) || std::fabs(position) > 2e9) throw CorvalenError(msg::RangeCheck);
    const TVect& data = spectrum.FData;
    const std::int64_t length = static_cast<std::int64_t>(data.Length());
    TShiftPlan plan;
    const double nearest = std::nearbyint(position);
    plan.FResult.FChosenChannel = static_cast<std::int32_t>(nearest);
    plan.FResult.FOffset = position - nearest;
    const std::int64_t s = std::int64_t{channel} - plan.FResult.FChosenChannel;
    if (s > 0) throw CorvalenError(msg::ShiftedRight);
    if (length + s < 1) throw CorvalenError(msg::RangeCheck);
    plan.FShift = s;
    plan.FNewLength = length + s;
    if (how.FMode == TShiftMode::FirstOrder) {
        FitMaximumChannel(data, numerics);  // the slopes of the local parabolas
        plan.FSlope = numerics.Slopes(std::max<std::int64_t>(1, -s), length - 1);
        const double* before = data.Data();
        for (std::int64_t i = std::max<std::int64_t>(1, -s); i < length; ++i)
            if (!std::isfinite(before[i] + plan.FResult.FOffset * plan.FSlope[i])) throw CorvalenError(msg::Overflow);
    }
    return plan;
}

// The values after a planned shift of any mode: index t holds what the spectrum has at the old
// position t - s + offset. Index 0, no channel, takes its share like any other index.
std::vector<double> ShiftedValues(const TVect& data, const TShiftPlan& plan, TShiftMode mode) {
    const double* values = data.Data();
    const std::int64_t n = static_cast<std::int64_t>(data.Length()) - 1;
    const double frac = plan.FResult.FOffset;
    const std::int64_t s = plan.FShift;
    std::vector<double> out(static_cast<std::size_t>(plan.FNewLength), 0.0);
    const auto source = [&](std::int64_t i) { return i >= 1 && i <= n ? values[i] : 0.0; };
    if (mode == TShiftMode::FirstOrder) {
        for (std::int64_t t = 0; t < plan.FNewLength; ++t) {
            const std::int64_t i = t - s;
            out[static_cast<std::size_t>(t)] = i >= 1 ? values[i] + frac * plan.FSlope[i] : values[t];
        }
    } else if (mode == TShiftMode::Integer) {
        const std::int64_t move = s - static_cast<std::int64_t>(std::nearbyint(frac));
        for (std::int64_t t = 0; t < plan.FNewLength; ++t) out[static_cast<std::size_t>(t)] = source(t - move);
    } else {
        // The old channel i moves to i + move, move = s - frac = whole + share: it gives
        // (1 - share) of its counts to index i + whole and share to index i + whole + 1.
        const double move = double(s) - frac;
        const double whole = std::floor(move);
        const double share = move - whole;
        const std::int64_t w = static_cast<std::int64_t>(whole);
        for (std::int64_t t = 0; t < plan.FNewLength; ++t) {
            const double own = source(t - w), lower = source(t - w - 1);
            out[static_cast<std::size_t>(t)] = share == 0.0 ? own : (1.0 - share) * own + share * lower;
        }
    }
    return out;
}

}  // namespace

TShiftResult ShiftToChannel(TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                            TNotices& notices, const TShiftHow& how) {
    if (!how.IsDefault()) {
        CheckShiftTarget(channel);
        spectrum.FShifted = true;
        const TShiftPlan plan = PlanShiftHow(spectrum, channel, numerics, notices, how);
        spectrum.FData = TVect(ShiftedValues(spectrum.FData, plan, how.FMode));
        return plan.FResult;
    }
    CheckShiftTarget(channel);
    spectrum.FShifted = true;
    const TShiftPlan plan = PlanShift(spectrum, channel, numerics, notices, how.FKeep);
    const double frac = plan.FResult.FOffset;
    const std::int64_t s = plan.FShift;
    const std::int64_t n = static_cast<std::int64_t>(spectrum.FData.Length()) - 1;
    double* values = spectrum.FData.Data();
    for (std::int64_t i = 1; i <= plan.FSlopesTo; ++i) {
        const std::int64_t t = i + s;
        if (t >= 0) values[t] = values[i] + frac * plan.FSlope[i];
    }
    for (std::int64_t i = plan.FSlopesTo + 1; i <= n; ++i) values[i + s] = values[i];  // not kept
    spectrum.FData.SetLength(static_cast<std::size_t>(plan.FNewLength));
    return plan.FResult;
}

TShiftResult ShiftedData(const TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                         TNotices& notices, TVect& shifted, const TShiftHow& how) {
    if (!how.IsDefault()) {
        CheckShiftTarget(channel);
        const TShiftPlan plan = PlanShiftHow(spectrum, channel, numerics, notices, how);
        shifted = TVect(ShiftedValues(spectrum.FData, plan, how.FMode));
        return plan.FResult;
    }
    CheckShiftTarget(channel);
    const TShiftPlan plan = PlanShift(spectrum, channel, numerics, notices);
    const double frac = plan.FResult.FOffset;
    const std::int64_t s = plan.FShift;
    const double* values = spectrum.FData.Data();
    std::vector<double> out(static_cast<std::size_t>(plan.FNewLength));
    // Index t takes channel t - s; only with s = 0 does index 0 keep its own value.
    for (std::int64_t t = 0; t < plan.FNewLength; ++t) {
        const std::int64_t i = t - s;
        out[static_cast<std::size_t>(t)] = i >= 1 ? values[i] + frac * plan.FSlope[i] : values[t];
    }
    shifted = TVect(std::move(out));
    return plan.FResult;
}

TTrimPlan PlanRemoveChannels(const TSpectrum& spectrum, std::int32_t n, std::uint8_t mode,
                             TNumerics& numerics) {
    TTrimPlan plan;
    const TVect& data = spectrum.FData;
    const std::int64_t length = static_cast<std::int64_t>(data.Length());
    try {
        if (mode == 0) {
            if (n < 0 || n > length) throw CorvalenError(msg::RangeCheck);
            if (n > 0) {
                plan.FData = TVect(std::vector<double>(data.begin() + n, data.end()));
                plan.FLength = static_cast<std::size_t>(length - n);
            }
        } else if (mode == 1) {
            if (n > 0 && n < length) plan.FLength = static_cast<std::size_t>(n);
        }
        if (!spectrum.FShifted) {
            // The maximum of the data as they will be: the new array, or the first FLength
            // elements of the present one.
            const TVect& fitted = plan.FData ? *plan.FData : data;
            const std::size_t last = (plan.FLength ? *plan.FLength : data.Length());
            const TMaximumFound found = LocateMaximum(fitted, last == 0 ? -1 : std::int64_t(last) - 1, numerics);
            plan.FMaxPosition = found.FPosition;
            plan.FMaxSearch = found.FSearch;
        }
    } catch (...) {
        plan.FError = std::current_exception();
    }
    return plan;
}

void ApplyTrim(TSpectrum& spectrum, TTrimPlan&& plan) {
    // A refused count changed nothing; a failed recomputation leaves the data trimmed.
    const bool refused = plan.FError && !plan.FLength && !plan.FData;
    if (!refused) {
        if (plan.FData)
            spectrum.FData = std::move(*plan.FData);
        else if (plan.FLength)
            spectrum.FData.SetLength(*plan.FLength);
    }
    if (plan.FError) std::rethrow_exception(plan.FError);
    if (plan.FMaxPosition) {
        spectrum.FMaxPosition = *plan.FMaxPosition;
        spectrum.FMaxSearch = plan.FMaxSearch;
    }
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
    if (!spectrum.FShifted) {
        const TMaximumFound found = LocateMaximum(spectrum, numerics);
        spectrum.FMaxPosition = found.FPosition;
        spectrum.FMaxSearch = found.FSearch;
    }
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
