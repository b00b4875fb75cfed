#include "cli/BatchRecord.h"

namespace corvalen::cli {

namespace {

template <typename T>
TJson OptionalValue(const std::optional<T>& value) {
    return value ? TJson(*value) : TJson(nullptr);
}

const char* OverwriteName(TOverwriteMode mode) {
    switch (mode) {
        case TOverwriteMode::Ask:
            return "ask";
        case TOverwriteMode::Yes:
            return "yes";
        case TOverwriteMode::No:
            return "no";
    }
    return "no";
}

}  // namespace

TJson SettingsRecord(const TBatchOptions& o) {
    TJson settings{
        {"kind", o.FBinary ? "binary" : "text"},
        {"leading_bytes", o.FLeadingBytes},
        {"trailing_bytes", o.FTrailingBytes},
        {"shift_to", OptionalValue(o.FShiftTo)},
        {"remove_leading", OptionalValue(o.FRemoveLeading)},
        {"narrow_to", OptionalValue(o.FNarrowTo)},
        {"fit_width", o.FFitWidth},
        {"rebin", o.FRebin},
        {"info", o.FInfo},
        {"data", o.FData},
        {"suggest", o.FSuggest},
        {"maxima_file", o.FMaximaFile ? JsonText(*o.FMaximaFile) : TJson(nullptr)},
        {"output_directory", o.FOutputDir ? JsonText(*o.FOutputDir) : TJson(nullptr)},
        {"strict", o.FStrict},
        {"jobs", o.FJobs},
    };
    // Named when other than the parabola and the first-order estimate.
    if (o.FAlignment != TAlignment::Parabola || o.FShiftMode != TShiftMode::FirstOrder) {
        settings["alignment"] = AlignmentName(o.FAlignment);
        settings["shift_mode"] = ShiftModeName(o.FShiftMode);
    }
    if (o.FOutputDir) {
        settings.update(SaveSettingsRecord(o.FSettings, o.FSums));
        settings["resize"] = o.FResize ? TJson(*o.FResize ? "yes" : "no") : TJson(nullptr);
        // Without --overwrite and without a terminal an existing file is an error.
        settings["overwrite"] = !o.FOverwriteGiven && o.FOverwrite == TOverwriteMode::No
                                    ? "error"
                                    : OverwriteName(o.FOverwrite);
        settings.update(DateTimeFormatsRecord());
    }
    return settings;
}

}  // namespace corvalen::cli
