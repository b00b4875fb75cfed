#pragma once
// The record of a window session: what was done to the spectra of the latest open, in order,
// so that every save can write one run record (RunRecord.h) of it beside the files it wrote.
// The window only reports what it did; this keeps the inputs, their operations and the steps.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Processing.h"
#include "core/TNumerics.h"
#include "output/SaveRun.h"
#include "record/RunRecord.h"

namespace corvalen {

class TSpectrum;

class TSessionRecord {
public:
    // Name of the window program in its records.
    static constexpr const char* Program = "corvalen";

    // A new session: the files chosen by an open and how they were read. loaded are the spectra
    // read, those of paths[0], paths[1], ... in order; when fewer, paths[loaded.size()] failed
    // with `failure` and the rest were not read. sha256 holds a digest per path (may be empty;
    // a missing one is taken at the save).
    void Opened(std::chrono::system_clock::time_point time, const std::vector<std::string>& paths,
                const TReadRecord& read, const std::vector<const TSpectrum*>& loaded,
                const std::vector<std::optional<std::string>>& sha256,
                const std::optional<std::string>& failure);
    bool Active() const { return FRecord.has_value(); }

    // The steps in the order done ("operations" of the record). current: the position of the
    // one spectrum the step concerned; none for every spectrum.
    // alignment and shiftMode name them (both or neither) when they are not the defaults.
    void ShiftStep(std::int32_t channel, std::optional<std::size_t> current,
                   const char* alignment = nullptr, const char* shiftMode = nullptr);
    void RemoveChannelsStep(int mode, std::int32_t count, std::optional<std::size_t> current);
    void ResizeStep(std::size_t length);
    void RebinStep(std::int32_t factor, std::optional<std::size_t> current);
    void SaveStep(bool sums, std::string_view folder);
    // An operation taken back (redo false) or done again; affected are the spectra it changed,
    // each of which gets the undo or redo among its operations with its state after it.
    void UndoStep(std::string_view operation, bool redo,
                  const std::vector<const TSpectrum*>& affected);
    // The step just begun failed with message and changed nothing.
    void StepFailed(std::string_view message);
    // The steps so far, as written.
    const TJson& Steps() const { return FSteps; }

    // The fit width of the maximum searches and shifts from now on: the open step tells the one
    // it was done with, and a change within a session is a step ({"operation": "fit_width"}; one
    // change right after another replaces it).
    void FitWidth(std::int32_t width);
    // The width an undo or redo gave back: no step of its own (the undo is the step).
    void FitWidthRestored(std::int32_t width) { FFitWidth = width; }

    // Operations on one spectrum, after they were done.
    void Shifted(const TSpectrum& spectrum, std::int32_t target, const TShiftResult& result);
    void ShiftFailed(const TSpectrum& spectrum, std::int32_t target, std::string_view message);
    void ChannelsRemoved(const TSpectrum& spectrum, int mode, std::int32_t count);
    void ChannelsRemovalFailed(const TSpectrum& spectrum, int mode, std::int32_t count,
                               std::string_view message);
    void Resized(const TSpectrum& spectrum);
    void Rebinned(const TSpectrum& spectrum, const TRebinResult& result);
    void RebinFailed(const TSpectrum& spectrum, std::int32_t factor, std::string_view message);
    // The review dropped these spectra, at these positions of the list before it (0 for the
    // first), and kept `kept`; their inputs stay in the record with the drop.
    void Dropped(const std::vector<const TSpectrum*>& spectra,
                 const std::vector<std::size_t>& positions, std::size_t kept);

    // The input file a spectrum of this session was read from (empty when it is none of them).
    std::string InputPath(const TSpectrum* spectrum) const;

    // The record of one save: the session so far, the save's settings (the "settings" field),
    // the spectra saved (for the inputs of the outputs), every file handled with the SHA-256 of
    // what was written (empty: nothing), and the error that ended the save, if any. Inputs
    // without a digest get one now. checks, when an array, are the findings of the checks told
    // before the save (CheckRecord entries).
    std::string SaveRecord(TJson settings, std::span<TSpectrum* const> saved, bool sums,
                           const std::vector<TFileEvent>& events,
                           const std::vector<std::string>& outputHashes,
                           const std::optional<TRecordError>& error,
                           std::chrono::system_clock::time_point finished,
                           const TJson& checks = TJson()) const;

private:
    void Step(TJson step);
    std::optional<std::size_t> InputOf(const TSpectrum& spectrum) const;

    std::optional<TRunRecord> FRecord;
    std::vector<std::string> FPaths;
    std::unordered_map<const TSpectrum*, std::size_t> FInputs;
    TJson FSteps = TJson::array();
    std::int32_t FFitWidth = corvalen::FitWidth;
};

}  // namespace corvalen
