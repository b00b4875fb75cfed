#pragma once
// JSON Lines output of the batch program. Spectrum names, titles and header lines are bytes as
// read from the files; JSON needs UTF-8, so a text that is not valid UTF-8 is taken as Latin-1.
#include <string>
#include <string_view>

namespace corvalen {
class TSpectrum;
}

namespace corvalen::cli {

// True when bytes is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view bytes) noexcept;

// bytes unchanged when they are valid UTF-8, otherwise every byte read as a Latin-1 character.
std::string TextAsUtf8(std::string_view bytes);

// A JSON string literal (quotes and escapes included) for the bytes.
std::string JsonString(std::string_view bytes);

// A JSON number: the shortest text that reads back to the same double (null if not finite).
std::string JsonNumber(double value);

// One line of --info (without its line end): name, file, channels (the last index of FData),
// max_position, shifted, header, old_title, what the file said of the measurement (format,
// live_time, real_time, start, input_calibration, input_fwhm; null when unknown), and with data
// every element of FData from index 0.
std::string InfoLine(const TSpectrum& spectrum, std::string_view file, bool withData);

// The line of --suggest (without its line end).
std::string SuggestionLine(long long leadingChannels, long long lastChannel);

}  // namespace corvalen::cli
