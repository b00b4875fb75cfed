#pragma once
// Changing channel data in place: shift to a channel, remove channels, and the channel
// range suggested after opening binary spectra.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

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

// Throws "Channel index must be 1 or more" for a target channel below 1: the maximum would
// land outside the channels and the peak would be cut away.
void CheckShiftTarget(std::int32_t channel);

// Moves the data so that the maximum falls on channel. Refuses a channel below 1 as
// CheckShiftTarget does, before anything changes; then sets FShifted. Throws "Spectra cannot
// be shifted right!" (data unchanged) when the maximum lies below channel, and the fit's errors.
TShiftResult ShiftToChannel(TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                            TNotices& notices);

// What ShiftToChannel would make of the spectrum's data, into shifted, leaving the spectrum
// as it is (FShifted too): the same checks, notice, errors and bits.
TShiftResult ShiftedData(const TSpectrum& spectrum, std::int32_t channel, TNumerics& numerics,
                         TNotices& notices, TVect& shifted);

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
