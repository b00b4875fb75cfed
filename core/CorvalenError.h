#pragma once
// The one error type of the core and output layers. Its message is the text the user sees.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace corvalen {

class CorvalenError : public std::runtime_error {
public:
    explicit CorvalenError(const std::string& message) : std::runtime_error(message) {}
};

// An error of reading a file that knows the file and the place in it: what() keeps the
// reader's own text ("\"<file>\", line <n>: <problem>"); File(), Line() (the text line, 0 for
// none), Place() ("line 517", "bytes 30-31" or empty) and Problem() give its parts, for a front
// end that names the file its own way.
class TReadError : public CorvalenError {
public:
    TReadError(const std::string& text, std::string fileName, std::size_t line, std::string place,
               std::string problem)
        : CorvalenError(text), FFileName(std::move(fileName)), FLine(line), FPlace(std::move(place)),
          FProblem(std::move(problem)) {}
    const std::string& File() const noexcept { return FFileName; }
    std::size_t Line() const noexcept { return FLine; }
    const std::string& Place() const noexcept { return FPlace; }
    const std::string& Problem() const noexcept { return FProblem; }

private:
    std::string FFileName;
    std::size_t FLine;
    std::string FPlace;
    std::string FProblem;
};

// "NAME, line N: MESSAGE"; without a line (0) "NAME: MESSAGE".
inline std::string FileLineMessage(std::string_view name, std::size_t line, std::string_view message) {
    std::string text(name);
    if (line > 0) text += ", line " + std::to_string(line);
    text += ": ";
    text += message;
    return text;
}

// The text line of a failed open (0: none) and what went wrong there: the problem of a
// TReadError at a line or at no place in its file, else the error's whole text (a binary
// header's "bytes 30-31" stays in it).
inline std::size_t ErrorLine(const std::exception& e) {
    const auto* read = dynamic_cast<const TReadError*>(&e);
    return read != nullptr ? read->Line() : 0;
}
inline std::string ErrorProblem(const std::exception& e) {
    const auto* read = dynamic_cast<const TReadError*>(&e);
    return read != nullptr && (read->Line() > 0 || read->Place().empty()) ? read->Problem()
                                                                          : std::string(e.what());
}
// "NAME, line N" or "NAME": the file of a failed open and its line.
inline std::string FileAndPlace(const std::exception& e, std::string_view name) {
    std::string text(name);
    if (const std::size_t line = ErrorLine(e); line > 0) text += ", line " + std::to_string(line);
    return text;
}
// The message of a failed open naming the file by name: "CPI_A_004.dat, line 517: <problem>",
// "CPI_A_004.dat: <message>".
inline std::string OpenErrorMessage(const std::exception& e, std::string_view name) {
    return FileLineMessage(name, ErrorLine(e), ErrorProblem(e));
}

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
