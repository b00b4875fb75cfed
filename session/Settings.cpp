/*
 * Tests a fit width, words the rule and gathers the settings of the checks; the words are built
 * from the limits the test uses, so the two cannot drift apart.
 */
#include "session/Settings.h"

namespace corvalen {

TFitWidthFault FitWidthFault(std::int64_t width) noexcept {
    // The range comes before parity: an odd width outside the limits is OutOfRange, not Odd.
    if (width < MinFitWidth || width > MaxFitWidth) return TFitWidthFault::OutOfRange;
    return width % 2 != 0 ? TFitWidthFault::Odd : TFitWidthFault::None;
}

std::string FitWidthRule() {
    return "an even number from " + std::to_string(MinFitWidth) + " to " +
           std::to_string(MaxFitWidth);
}

TCheckSettings SessionCheckSettings(std::int32_t fitWidth, const TOutputSettings* written) {
    TCheckSettings settings;
    settings.FFitWidth = fitWidth;
    if (written != nullptr) {
        settings.FIncludeConstants = written->FIncludeConstants;
        settings.FCalibration = written->FCalibration;
        settings.FFwhm = written->FFwhm;
        settings.FConstantsFromInput = written->FConstantsFromInput;
    }
    return settings;
}

}  // namespace corvalen
