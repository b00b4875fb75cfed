#pragma once
// JSON Lines output of the batch program (--info, --suggest); the JSON texts come from record/.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/TSpectrum.h"

namespace corvalen::cli {

// One line of --info (without its line end): name, file (each with name_bytes / file_bytes
// after it when it is not UTF-8: NameMember), channels (the last index of FData),
// max_position, shifted, header, old_title, what the file said of the measurement (format,
// live_time, real_time, start, input_calibration, input_fwhm; null when unknown), and with data
// every element of FData from index 0.
std::string InfoLine(const TSpectrum& spectrum, std::string_view file, bool withData);
// The line in two parts, InfoLineHead(FName, file) + InfoLineTail: "{" and the name and file
// members, then the rest from channels on.
std::string InfoLineHead(std::string_view name, std::string_view file);
std::string InfoLineTail(const TSpectrum& spectrum, bool withData);
// The same from what the line shows of a spectrum (its data: with data).
struct TInfoFields {
    std::size_t FChannels = 0;
    double FMaxPosition = 0.0;
    bool FShifted = false;
    std::vector<std::string_view> FHeader;
    std::string_view FOldTitle;
    TFormat FFormat = TFormat::LT;
    std::optional<double> FLiveTime;
    std::optional<double> FRealTime;
    std::string_view FStart;
    std::optional<double> FInputCalibration;
    std::optional<double> FInputFwhm;
    const TVect* FData = nullptr;
};
std::string InfoLineTail(const TInfoFields& fields);

// The line of InfoLine with time_zero and time_zero_sd (template alignment) after max_position.
struct TInfoTimeZero {
    double FTimeZero = 0.0;
    double FTimeZeroSd = 0.0;
};
std::string WithTimeZero(std::string infoLine, const TInfoTimeZero& timeZero);

// The line of --suggest (without its line end).
std::string SuggestionLine(long long leadingChannels, long long lastChannel);

}  // namespace corvalen::cli
