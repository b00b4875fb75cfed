#pragma once
// One batch of spectra: the spectra in list order, the settings that act on them, the
// operations (open, shift, trims, the review's drops, fit-width changes, the resize of a save)
// run on every core in list order, with the messages and the first error of one thread, undo
// and redo of the operations on the spectra, and the record of everything done (through
// record/). The window, corvalen-batch's replay and the Python module are front ends over it:
// they read their controls or arguments, call it, and show what it gives.
//
// Operations over several spectra check every spectrum before changing any: when one cannot be
// shifted or trimmed, none changes, and the error names it with its facts
// ("Spectra cannot be shifted right! (CPI_A_004: maximum at channel 12, target 20)").
//
// Undo keeps what an operation replaced: the arrays a shift or a removal of leading channels
// replaces are moved aside (no copy), a narrow keeps a copy of the arrays it shortens, a
// fit-width change keeps the maxima, and a drop keeps the spectra dropped. Undo and redo swap
// those back in, so they give the spectra of before bit for bit at the cost of a move. What is
// kept is bounded by UndoBudget() bytes; the oldest steps go first when it is exceeded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Alignment.h"
#include "core/Checks.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "core/TSpectrum.h"
#include "output/OutputSettings.h"
#include "record/SessionRecord.h"

namespace corvalen {

// What the session reports while it works, on the calling thread and in list order.
class TSessionEvents {
public:
    virtual ~TSessionEvents() = default;
    // The binary reader failed on a file; text is the notice, "Processing binary file failed!"
    // with what the reader knows of the cause in parentheses where it knows it. Reading goes on.
    virtual void BinaryFileFailed(const std::string& path, const std::string& text) = 0;
    // A shift found the vertex more than one channel from its channel: "cc" followed by the
    // facts, e.g. "cc (s01: vertex 23.41, channel 26)".
    virtual void FarVertex(const TSpectrum& spectrum, const std::string& text) = 0;
    // Progress of a long operation: done of count items; Idle while it waits for its workers.
    virtual void Started(std::size_t /*count*/) {}
    virtual void Step(std::size_t /*done*/) {}
    virtual void Idle() {}
};

// The template alignment of spectra as their data stand (the maximum of a shifted one found
// again), on jobs cores. Throws the alignment's refusal.
TTemplateAlignment TemplateAlignmentOf(const std::vector<TSpectrum*>& spectra, unsigned jobs,
                                       std::int32_t fitWidth);
// How each spectrum is shifted under alignment and mode, in list order.
std::vector<TShiftHow> ShiftHowsOf(const std::vector<TSpectrum*>& spectra, TAlignment alignment,
                                   TShiftMode mode, unsigned jobs, std::int32_t fitWidth);

// Events that go nowhere.
TSessionEvents& SilentSessionEvents();

// The operations undo and redo step through.
enum class TUndoKind { Shift, RemoveChannels, Drop, FitWidthChange, Rebin };
// "shift", "remove_channels", "review", "fit_width", "rebin": the step's name in the record.
const char* UndoKindName(TUndoKind kind) noexcept;

class TSession {
public:
    explicit TSession(unsigned jobs = 1, std::int32_t fitWidth = corvalen::FitWidth);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    // ---- settings ----
    unsigned Jobs() const { return FJobs; }
    void SetJobs(unsigned jobs) { FJobs = jobs == 0 ? 1 : jobs; }
    std::int32_t FitWidthNow() const { return FNumerics.FFitWidth; }
    // The fit work object of the calling thread's operations, at the session's fit width.
    TNumerics& Numerics() { return FNumerics; }
    // A new fit width (IsFitWidth, else "Fit width must be an even number from 4 to 1000");
    // every spectrum not yet shifted gets its maximum found again with it, on every core; the
    // record lists the change. When the refit fails for one spectrum, nothing changes and the
    // error names it. The same width again does nothing.
    void SetFitWidth(std::int32_t width, TSessionEvents& events);
    // Sets the width without refitting or recording (a front end's start-up).
    void InitFitWidth(std::int32_t width);

    // ---- the spectra ----
    std::size_t Count() const { return FSpectra.size(); }
    bool Empty() const { return FSpectra.empty(); }
    TSpectrum& At(std::size_t index) const { return *FSpectra.at(index); }
    std::vector<TSpectrum*> List() const;
    // Gives the spectra away (to a front end that keeps them itself); the session is empty then.
    std::vector<std::unique_ptr<TSpectrum>> Release();

    // ---- operations ----
    // A new batch: the files in order, read on every core and taken in list order; the spectra
    // of the batch before are gone, and so is the undo history. When a file cannot be read, the
    // spectra read before it stay, the rest are not read, and its error is thrown after the
    // record holds the open. hash takes each input's SHA-256 as it is read.
    void Open(const std::vector<std::string>& paths, const TReadRecord& read, bool hash,
              TSessionEvents& events);
    // Shift to channel: every spectrum (current empty) or the one at *current; hows, when given,
    // says how each spectrum of the list is shifted (its mode, and with template alignment its
    // position), as alignment and mode name them for the record.
    void Shift(std::int32_t channel, std::optional<std::size_t> current, TSessionEvents& events,
               const std::vector<TShiftHow>& hows = {}, TAlignment alignment = TAlignment::Parabola,
               TShiftMode mode = TShiftMode::FirstOrder);
    // Remove channels: mode 0 removes n leading channels, mode 1 narrows to length n.
    void RemoveChannels(std::uint8_t mode, std::int32_t n, std::optional<std::size_t> current,
                        TSessionEvents& events);
    // Rebin: every factor adjacent channels summed into one (RebinSpectrum), in every spectrum
    // or the one at *current, in list order; when one fails, none changes and the error names
    // it. Gives the notices of channels left over ("a: rebinning by 4 dropped ..."). Factor 1
    // does nothing.
    std::vector<std::string> Rebin(std::int32_t factor, std::optional<std::size_t> current);
    // The review kept these spectra (of List(), in the order given); the others are dropped.
    void Keep(const std::vector<TSpectrum*>& kept);
    // The length question of a save cut or padded spectra to this length: recorded (not undone).
    void RecordResize(const std::vector<std::size_t>& lengthsBefore);

    // ---- undo ----
    bool CanUndo() const { return FDone > 0; }
    bool CanRedo() const { return FDone < FHistory.size(); }
    // The operation the next undo or redo concerns.
    std::optional<TUndoKind> UndoKind() const;
    std::optional<TUndoKind> RedoKind() const;
    void Undo();
    void Redo();
    std::size_t UndoBudget() const { return FUndoBudget; }
    void SetUndoBudget(std::size_t bytes);
    // The bytes of spectrum data the undo history holds.
    std::size_t UndoBytes() const;

    // ---- checks and record ----
    // The checks over the spectra as they stand, with these settings (SessionCheckSettings).
    // The spectra are measured again when the session changed them since the last call, when
    // the list holds others, or with remeasure (data changed from outside, e.g. a save's resize).
    // With written, the files a save of spectra would write with those settings are read back
    // too (CheckReadBack).
    const std::vector<TFinding>& Check(const TCheckSettings& settings, bool remeasure = false,
                                       const TOutputSettings* written = nullptr);
    const std::vector<TFinding>& Findings() const { return FFindings; }
    // A finding the front end adds to those of the latest Check (what only it knows of).
    void AddFinding(TFinding finding) { FFindings.push_back(std::move(finding)); }
    TSessionRecord& Record() { return FRecord; }
    const TSessionRecord& Record() const { return FRecord; }

private:
    struct TKept;
    static TKept Kept(TSpectrum& spectrum, bool data);
    struct TStep;
    void Push(std::unique_ptr<TStep> step);
    void Trim();
    void Swap(TStep& step);
    std::string ShiftFacts(const TSpectrum& spectrum, std::int32_t channel);

    unsigned FJobs;
    TNumerics FNumerics;
    std::vector<std::unique_ptr<TSpectrum>> FSpectra;
    std::vector<std::unique_ptr<TStep>> FHistory;
    std::size_t FDone = 0;  // steps of FHistory in effect; those after it can be redone
    std::size_t FUndoBudget = std::size_t{2} << 30;
    TSessionRecord FRecord;
    std::vector<const TSpectrum*> FCheckedSpectra;
    std::vector<TSpectrumFacts> FCheckFacts;
    std::uint64_t FCheckedVersion = ~std::uint64_t{0};
    std::vector<TFinding> FFindings;
    std::uint64_t FVersion = 0;  // counts the changes of spectrum data
};

}  // namespace corvalen
