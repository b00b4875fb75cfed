/*
 * Turns the parsed options of a batch run into the JSON settings kept in its run record. The
 * options are copied into a TBatchRunSettings, the overwrite mode as a word, and
 * BatchSettingsRecord makes the JSON from that.
 */
#include "cli/BatchRecord.h"

namespace corvalen::cli {

namespace {

// The return after the switch serves a value outside the three enumerators.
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

// A new field of TBatchOptions reaches the record only if it is copied here; FSettings goes over
// as a whole.
TJson SettingsRecord(const TBatchOptions& o) {
    TBatchRunSettings settings;
    settings.FBinary = o.FBinary;
    settings.FLeadingBytes = o.FLeadingBytes;
    settings.FTrailingBytes = o.FTrailingBytes;
    settings.FShiftTo = o.FShiftTo;
    settings.FRemoveLeading = o.FRemoveLeading;
    settings.FNarrowTo = o.FNarrowTo;
    settings.FFitWidth = o.FFitWidth;
    settings.FRebin = o.FRebin;
    settings.FInfo = o.FInfo;
    settings.FData = o.FData;
    settings.FSuggest = o.FSuggest;
    settings.FMaximaFile = o.FMaximaFile;
    settings.FOutputDir = o.FOutputDir;
    settings.FStrict = o.FStrict;
    settings.FJobs = o.FJobs;
    // Named when other than the parabola and the first-order estimate.
    if (o.FAlignment != TAlignment::Parabola || o.FShiftMode != TShiftMode::FirstOrder) {
        settings.FAlignment = AlignmentName(o.FAlignment);
        settings.FShiftMode = ShiftModeName(o.FShiftMode);
    }
    // A pointer into o, valid through the call below because the caller owns o.
    settings.FOutput = &o.FSettings;
    settings.FSums = o.FSums;
    settings.FResize = o.FResize;
    // Without --overwrite and without a terminal an existing file is an error.
    settings.FOverwrite = !o.FOverwriteGiven && o.FOverwrite == TOverwriteMode::No
                              ? "error"
                              : OverwriteName(o.FOverwrite);
    return BatchSettingsRecord(settings);
}

}  // namespace corvalen::cli
