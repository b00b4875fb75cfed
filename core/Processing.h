#pragma once
// Changing channel data in place: shift to a channel, remove channels, and the channel
// range suggested after opening binary spectra.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string_view>

#include "TSpectrum.h"
#include "TVect.h"

namespace corvalen {

class TNumerics;
class TNotices;
class TSpectrum;

struct TShiftResult {
    std::int32_t FChosenChannel = 0;  // the channel d whose parabola gave the maximum
    double FOffset = 0.0;             // vertex minus d
    bool FFarVertex = false;          // |offset| > 1: the "cc" notice was given
};

// How a shift treats the part of the move below one channel.
enum class TShiftMode {
    // Every value becomes the first-order estimate of the spectrum at the fractional position:
    // value + offset x the local parabola's slope (the default).
    FirstOrder,
    // Linear sharing: each channel's counts go to the two channels its moved position lies
    // between, in proportion to the overlap; the total of the channels kept is conserved, no
    // value becomes negative, and a whole-channel move leaves the values as they are.
    Conserve,
    // Whole channels only: the move is rounded to the nearest channel.
    Integer,
};

// "first-order", "conserve", "integer"
const char* ShiftModeName(TShiftMode mode) noexcept;
std::optional<TShiftMode> ShiftModeByName(std::string_view name) noexcept;

struct TShiftHow {
    TShiftMode FMode = TShiftMode::FirstOrder;
    // Where the spectrum's maximum is taken to be (channels), e.g. its template time zero plus
    // the batch's common offset; empty: the parabola's maximum, found by the fit.
    std::optional<double> FPosition;
    // The first-order shift to the parabola's maximum only: the caller keeps no more than the
    // first FKeep indices of the shifted data (-1: all of them), so the slopes of channels that
    // land beyond need not be formed and those channels may be left as they were.
    std::int64_t FKeep = -1;
    bool IsDefault() const noexcept { return FMode == TShiftMode::FirstOrder && !FPosition; }
};

// Throws "Channel index must be 1 or more" for a target channel below 1: the maximum would
// land outside the channels and the peak would be cut away.
void CheckShiftTarget(std::int32_t channel);

// Moves the data so that the maximum falls on channel. Refuses a channel below 1 as
// CheckShiftTarget does, before anything changes; then sets FShifted. Throws "Spectra cannot
// be shifted right!" (data unchanged) when the maximum lies below channel, and the fit's errors.
// With a position, d is the channel nearest it and the offset the rest; the "cc" notice
// belongs to the parabola alone. Every mode keeps the new length L + channel - d.
TShiftResult ShiftToChannel(TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                            TNotices& notices, const TShiftHow& how = {});

// What ShiftToChannel would make of the spectrum's data, into shifted, leaving the spectrum
// as it is (FShifted too): the same checks, notice, errors and bits.
TShiftResult ShiftedData(const TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                         TNotices& notices, TVect& shifted, const TShiftHow& how = {});

// Mode 0 removes n leading channels, mode 1 narrows the data to length n, other modes
// change no data; then FMaxPosition is recomputed unless the spectrum was shifted.
// Mode 0 with n > length or n < 0 throws "Range check error" and changes nothing.
void RemoveChannels(TSpectrum& spectrum, std::int32_t n, std::uint8_t mode, TNumerics& numerics);

// What RemoveChannels would do to a spectrum, found without changing it, so that it can be
// worked out on another thread and applied later in list order.
struct TTrimPlan {
    std::optional<TVect> FData;              // mode 0: the data that remain
    std::optional<std::size_t> FLength;      // the new length, when the data change
    std::optional<double> FMaxPosition;      // unshifted spectra: the recomputed maximum
    TMaximumSearch FMaxSearch;               // and how it was found
    std::exception_ptr FError;               // what RemoveChannels would throw
};
TTrimPlan PlanRemoveChannels(const TSpectrum& spectrum, std::int32_t n, std::uint8_t mode,
                             TNumerics& numerics);
// Leaves the spectrum as RemoveChannels would have and throws what it would have thrown.
void ApplyTrim(TSpectrum& spectrum, TTrimPlan&& plan);

struct TChannelRange {
    std::int64_t FFirstChannel = 0;  // leading channels to remove
    std::int64_t FLastChannel = 0;   // last channel to keep
};

// The range proposed from a spectrum's data. Throws the floating-point errors when the data
// are too short to give a level (fewer than 10 elements).
TChannelRange SuggestChannelRange(const TVect& data);

}  // namespace corvalen
