#pragma once
// The one error type of the core and output layers. Its message is the text the user sees.
#include <stdexcept>
#include <string>

namespace corvalen {

class CorvalenError : public std::runtime_error {
public:
    explicit CorvalenError(const std::string& message) : std::runtime_error(message) {}
};

// Message texts shared by several places.
namespace msg {
inline constexpr const char* InvalidOperation = "Invalid floating point operation";
inline constexpr const char* DivisionByZero = "Floating point division by zero";
inline constexpr const char* Overflow = "Floating point overflow";
inline constexpr const char* RangeCheck = "Range check error";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* ShiftedRight = "Spectra cannot be shifted right!";
inline constexpr const char* ChannelBelowOne = "Channel index must be 1 or more";
inline constexpr const char* NoNumbers =
    "Invalid number format in text file. Check for number delimiter in your system. "
    "Are you trying to open binary file?";
inline constexpr const char* BinaryFailed = "Processing binary file failed!";
inline constexpr const char* FarVertex = "cc";
}  // namespace msg

}  // namespace corvalen
