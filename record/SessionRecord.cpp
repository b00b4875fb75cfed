/*
 * Builds the record of an interactive session while it runs and turns it into a document at each
 * save. Opened starts a fresh TRunRecord, and later calls feed two places: the operations of the
 * input a spectrum came from, found by the spectrum's address, and FSteps, the session-wide list
 * of steps. Until a record has been opened, steps and operations are dropped and only the fit
 * width is kept. SaveRecord completes a copy, so the session's own record stays open and the next
 * save tells the whole story again.
 */
#include "record/SessionRecord.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/TSpectrum.h"
#include "record/Sha256.h"

namespace corvalen {

// Discards the previous session's inputs and steps, but not FFitWidth, which the open step
// reports. loaded[i] must come from paths[i], because the two are matched by position; sha256 may
// be shorter than paths.
void TSessionRecord::Opened(std::chrono::system_clock::time_point time,
                            const std::vector<std::string>& paths, const TReadRecord& read,
                            const std::vector<const TSpectrum*>& loaded,
                            const std::vector<std::optional<std::string>>& sha256,
                            const std::optional<std::string>& failure) {
    FRecord.emplace(Program, time);
    FPaths.clear();
    FInputs.clear();
    FSteps = TJson::array();
    // Places in the document, in the order of a batch record.
    FRecord->WorkingDirectory();
    // A null placeholder that fixes the field's place; SaveRecord sets the real settings later,
    // and setting a field again does not move it.
    FRecord->Set("settings", nullptr);
    FRecord->Set("inputs", TJson::array());

    // Reading stops at the first failure, so the inputs are the loaded files plus the one that
    // failed. With 5 paths, 2 loaded and a failure, min(5, 2 + 1) = 3 inputs are listed; the step
    // below still gives "files" as 5.
    const std::size_t readCount = std::min(paths.size(), loaded.size() + (failure ? 1 : 0));
    for (std::size_t i = 0; i < readCount; ++i) {
        const std::size_t input = FRecord->AddInput(
            paths[i], i < sha256.size() ? sha256[i] : std::nullopt, read);
        // Grows together with the record's inputs, so that an input's index also finds its path in
        // InputPath and SaveRecord.
        FPaths.push_back(paths[i]);
        if (i < loaded.size()) {
            FRecord->InputLoaded(input, loaded[i]->FName, SpectrumState(*loaded[i]));
            FRecord->InputMeasurement(input, MeasurementRecord(*loaded[i]));
            // The key is the object's address, so a copy of the spectrum would not be found as
            // this input.
            FInputs[loaded[i]] = input;
        } else {
            // Reached only with a failure set, since only then does readCount exceed
            // loaded.size(); the dereference relies on that.
            FRecord->InputFailed(input, *failure);
        }
    }
    TJson step{{"operation", "open"},
               {"kind", read.FBinary ? "binary" : "text"},
               {"leading_bytes", read.FBinary ? read.FLeadingBytes : 0},
               {"trailing_bytes", read.FBinary ? read.FTrailingBytes : 0},
               {"files", paths.size()},
               {"loaded", loaded.size()},
               {"fit_width", FFitWidth}};
    if (failure) step["error"] = JsonText(*failure);
    Step(std::move(step));
}

void TSessionRecord::Step(TJson step) {
    if (FRecord) FSteps.push_back(std::move(step));
}

// The width is stored even with no record open, so that the next open step can report it. Changes
// in a row collapse into one step: going from 60 to 50 and then to 40 leaves a single fit_width
// step with 40.
void TSessionRecord::FitWidth(std::int32_t width) {
    const bool changed = width != FFitWidth;
    FFitWidth = width;
    if (!FRecord || !changed) return;
    if (!FSteps.empty() && FSteps.back().value("operation", "") == "fit_width") FSteps.erase(FSteps.size() - 1);
    Step(TJson{{"operation", "fit_width"}, {"fit_width", width}});
}

// Empty when nothing was opened or the spectrum did not come from an opened file; callers then
// skip the per-input entry.
std::optional<std::size_t> TSessionRecord::InputOf(const TSpectrum& spectrum) const {
    if (!FRecord) return std::nullopt;
    const auto found = FInputs.find(&spectrum);
    if (found == FInputs.end()) return std::nullopt;
    return found->second;
}

// Call it after the shift, because the entry includes the spectrum's state as it stands now.
void TSessionRecord::Shifted(const TSpectrum& spectrum, std::int32_t target,
                             const TShiftResult& result) {
    if (const auto input = InputOf(spectrum))
        FRecord->Operation(*input, ShiftRecord(target, result, spectrum));
}

void TSessionRecord::ShiftFailed(const TSpectrum& spectrum, std::int32_t target,
                                 std::string_view message) {
    if (const auto input = InputOf(spectrum))
        FRecord->Operation(*input, ShiftFailedRecord(target, message, spectrum));
}

void TSessionRecord::ChannelsRemoved(const TSpectrum& spectrum, int mode, std::int32_t count) {
    if (const auto input = InputOf(spectrum))
        FRecord->Operation(*input, RemoveChannelsRecord(mode, count, spectrum));
}

void TSessionRecord::Rebinned(const TSpectrum& spectrum, const TRebinResult& result) {
    if (const auto input = InputOf(spectrum)) FRecord->Operation(*input, RebinRecord(result, spectrum));
}

void TSessionRecord::ChannelsRemovalFailed(const TSpectrum& spectrum, int mode,
                                           std::int32_t count, std::string_view message) {
    if (const auto input = InputOf(spectrum))
        FRecord->Operation(*input, RemoveChannelsFailedRecord(mode, count, message, spectrum));
}

void TSessionRecord::Resized(const TSpectrum& spectrum) {
    if (const auto input = InputOf(spectrum)) FRecord->Operation(*input, ResizeRecord(spectrum));
}

// The spectra must still exist here, as their names are read. A dropped spectrum's input stays in
// the record with a "drop" operation, and one without an input is still named in the step.
void TSessionRecord::Dropped(const std::vector<const TSpectrum*>& spectra,
                             const std::vector<std::size_t>& positions, std::size_t kept) {
    if (!FRecord) return;
    TJson names = TJson::array();
    for (const TSpectrum* spectrum : spectra) {
        names.push_back(NameElement(spectrum->FName));
        const auto input = InputOf(*spectrum);
        if (!input) continue;
        FRecord->Operation(*input, TJson{{"operation", "drop"}, {"by", "maxima review"}});
    }
    Step(TJson{{"operation", "review"},
               {"dropped", std::move(names)},
               {"kept", kept},
               {"dropped_positions", positions}});
}

namespace {

TJson Spectra(std::optional<std::size_t> current) { return current ? "current" : "all"; }

}  // namespace

void TSessionRecord::ShiftStep(std::int32_t channel, std::optional<std::size_t> current,
                               const char* alignment, const char* shiftMode) {
    TJson step{{"operation", "shift"}, {"target_channel", channel}, {"spectra", Spectra(current)}};
    // Named only as a pair; if either is null, both are left out.
    if (alignment && shiftMode) {
        step["alignment"] = alignment;
        step["shift_mode"] = shiftMode;
    }
    if (current) step["current_position"] = *current;
    Step(std::move(step));
}

void TSessionRecord::RemoveChannelsStep(int mode, std::int32_t count,
                                        std::optional<std::size_t> current) {
    TJson step{{"operation", "remove_channels"},
               {"mode", mode},
               {"count", count},
               {"spectra", Spectra(current)}};
    if (current) step["current_position"] = *current;
    Step(std::move(step));
}

// Attaches the message to the latest step, so the failing step must be recorded first and no other
// step may come between. A second call for the same step replaces the first message.
void TSessionRecord::StepFailed(std::string_view message) {
    if (FRecord && !FSteps.empty()) FSteps.back()["error"] = JsonText(message);
}

void TSessionRecord::RebinStep(std::int32_t factor, std::optional<std::size_t> current) {
    TJson step{{"operation", "rebin"}, {"factor", factor}, {"spectra", Spectra(current)}};
    if (current) step["current_position"] = *current;
    Step(std::move(step));
}

void TSessionRecord::RebinFailed(const TSpectrum& spectrum, std::int32_t factor,
                                 std::string_view message) {
    if (const auto input = InputOf(spectrum))
        FRecord->Operation(*input, RebinFailedRecord(factor, message, spectrum));
}

void TSessionRecord::ResizeStep(std::size_t length) {
    Step(TJson{{"operation", "resize"}, {"length", length}});
}

void TSessionRecord::SaveStep(bool sums, std::string_view folder) {
    Step(TJson{{"operation", "save"},
               {"mode", sums ? "sums" : "spectra"},
               {"output_directory", JsonText(folder)}});
}

// Nothing is taken back from the record: the undone operation stays listed and this entry follows
// it. Call it after the undo or redo, so that the state merged into the entry is the restored one.
void TSessionRecord::UndoStep(std::string_view operation, bool redo,
                              const std::vector<const TSpectrum*>& affected) {
    if (!FRecord) return;
    const char* name = redo ? "redo" : "undo";
    for (const TSpectrum* spectrum : affected) {
        const auto input = InputOf(*spectrum);
        if (!input) continue;
        TJson entry{{"operation", name}, {"of", operation}};
        entry.update(SpectrumState(*spectrum));
        FRecord->Operation(*input, std::move(entry));
    }
    Step(TJson{{"operation", name}, {"of", operation}});
}

// Empty for a null pointer and for a spectrum without an input.
std::string TSessionRecord::InputPath(const TSpectrum* spectrum) const {
    const auto input = spectrum ? InputOf(*spectrum) : std::nullopt;
    return input ? FPaths[*input] : std::string();
}

std::string TSessionRecord::SaveRecord(TJson settings, std::span<TSpectrum* const> saved,
                                       bool sums, const std::vector<TFileEvent>& events,
                                       const std::vector<std::string>& outputHashes,
                                       const std::optional<TRecordError>& error,
                                       std::chrono::system_clock::time_point finished,
                                       const TJson& checks) const {
    // Without an open there are no inputs to tell of; the record still lists the files.
    TRunRecord record = FRecord ? *FRecord : TRunRecord(Program, finished);
    if (!FRecord) record.WorkingDirectory();
    record.Set("settings", std::move(settings));
    if (!FRecord) record.Set("inputs", TJson::array());
    // Digests not known at opening are computed now, from the file as it is at the save. They go
    // into the copy only, so the next save computes them again; a file that yields no digest is
    // left without one.
    for (std::size_t i = 0; i < record.InputCount() && i < FPaths.size(); ++i) {
        if (record.HasInputHash(i)) continue;
        if (const auto sha = Sha256OfFile(FPaths[i])) record.InputHash(i, *sha);
    }
    record.Set("operations", FSteps);
    // Anything but an array, such as null, leaves the checks out of the record.
    if (checks.is_array()) record.Checks(checks);
    std::vector<std::string> inputPaths;
    inputPaths.reserve(saved.size());
    // One entry per saved spectrum, even if empty, so that positions in inputPaths match those in
    // saved.
    for (const TSpectrum* spectrum : saved) inputPaths.push_back(InputPath(spectrum));
    record.BeginOutputs();
    for (std::size_t e = 0; e < events.size(); ++e)
        record.Output(events[e], e < outputHashes.size() ? outputHashes[e] : "", sums, inputPaths);
    // No exit status is given, since a save does not end the program.
    record.Finish(finished, std::nullopt, error);
    return record.Text();
}

}  // namespace corvalen
