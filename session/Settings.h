#pragma once
// The settings that act on a batch, each with its one rule, for every front end: the window's
// controls, corvalen-batch's options and the Python module's arguments all ask here.
#include <cstdint>
#include <string>

#include "core/Checks.h"
#include "core/TNumerics.h"
#include "output/OutputSettings.h"

namespace corvalen {

// The fit width of the maximum searches and shifts: even, MinFitWidth to MaxFitWidth.
enum class TFitWidthFault { None, OutOfRange, Odd };
TFitWidthFault FitWidthFault(std::int64_t width) noexcept;
inline bool IsFitWidth(std::int64_t width) noexcept {
    return FitWidthFault(width) == TFitWidthFault::None;
}
// The rule in words: "an even number from 4 to 1000".
std::string FitWidthRule();

// The settings of the checks: the fit width of the run, and, when files are to be written
// (written is not null), the constants they will carry, which are compared with the inputs'
// header lines while they are written.
TCheckSettings SessionCheckSettings(std::int32_t fitWidth, const TOutputSettings* written);

}  // namespace corvalen
