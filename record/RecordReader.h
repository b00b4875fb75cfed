#pragma once
// A run record read back: what a later run needs to do it again. The record of either program
// (the window's "corvalen", the batch's "corvalen-batch") becomes the same typed description:
// its inputs with their SHA-256, the operations in order, the settings of its save and the
// outputs with their SHA-256. The keys of the schema stay in record/.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/OutputSettings.h"
#include "record/RunRecord.h"

namespace corvalen {

struct TRecordedInput {
    std::string FPath;                   // as recorded (relative to the working directory)
    std::optional<std::string> FSha256;
    TReadRecord FRead;
    bool FLoaded = false;                // false: reading it failed in the run
};

enum class TRecordedKind { Open, Shift, RemoveChannels, Rebin, Review, FitWidthChange, Resize, Save, Undo, Redo };

struct TRecordedStep {
    TRecordedKind FKind = TRecordedKind::Open;
    std::int32_t FValue = 0;                // target channel, count, fit width, bin factor
    std::int32_t FMode = 0;                 // remove channels: 0 leading, 1 narrow
    bool FAll = true;                       // every spectrum, or the one at FCurrent
    std::optional<std::size_t> FCurrent;
    std::vector<std::size_t> FPositions;    // review: the positions dropped
    std::vector<std::string> FNames;        // review: the names dropped
    std::size_t FLength = 0;                // resize
    bool FFailed = false;                   // refused in the run: it changed nothing
    std::string FAlignment = "parabola";    // shift: "parabola" or "template"
    std::string FShiftMode = "first-order"; // shift: its mode's name
};

struct TRecordedOutput {
    std::string FPath;
    std::string FName;
    std::string FStatus;                    // "written", "skipped", "failed"
    std::optional<std::string> FSha256;
};

struct TRecordedRun {
    std::string FProgram;
    std::string FWorkingDirectory;          // empty: unknown
    std::vector<TRecordedInput> FInputs;
    std::int32_t FOpenFitWidth = 60;        // the fit width of the open
    std::vector<TRecordedStep> FSteps;      // in the order done; the batch's steps are made up
    bool FSaves = false;                    // the record tells of a save (settings and outputs)
    bool FSums = false;
    std::string FOutputDirectory;
    TOutputSettings FOutput;                // templates, keys, constants, sums
    std::optional<bool> FResize;            // the batch's --resize
    std::vector<TRecordedOutput> FOutputs;
    std::optional<TWindowControls> FWindow; // a saved session's controls (AddWindowControls)
};

// Reads the text of a record. Throws CorvalenError("not a run record: ...") when it is no
// record of either program or misses what a replay needs.
TRecordedRun ReadRunRecord(std::string_view text);

}  // namespace corvalen
