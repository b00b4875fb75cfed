/*
 * Holds the list of spectra and applies each operation as a whole or not at all. Shift,
 * RemoveChannels and SetFitWidth work out their results on worker threads and touch the spectra
 * only once all have succeeded; Rebin works in place and gives everything back on failure. What
 * was replaced goes into a TStep on FHistory, and Undo and Redo swap it with the present state.
 * FDone divides that history: steps before it can be undone, those from it on can be redone.
 * Operations are also written to FRecord, and raising FVersion tells Check that its measurements
 * are out of date.
 */
#include "session/TSession.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

#include "core/CorvalenError.h"
#include "core/FileWorkers.h"
#include "core/Numbers.h"
#include "core/Rebin.h"
#include "output/SaveRun.h"
#include "record/Sha256.h"
#include "session/ReadFiles.h"
#include "session/Settings.h"

namespace corvalen {

namespace {

class TSilentSessionEvents final : public TSessionEvents {
public:
    void BinaryFileFailed(const std::string&, const std::string&) override {}
    void FarVertex(const TSpectrum&, const std::string&) override {}
};

// What the core reports on a worker thread, kept to be given in list order on the calling
// thread.
class TNoticeLog final : public TNotices {
public:
    void BinaryFileFailed(const std::string&) override { FNotices.emplace_back(msg::BinaryFailed); }
    void BinaryFileRefused(const std::string&, const std::string& facts) override {
        FNotices.push_back(facts.empty() ? std::string(msg::BinaryFailed)
                                         : std::string(msg::BinaryFailed) + " (" + facts + ")");
    }
    // A far vertex is stored as an empty text because its wording needs the result of the shift,
    // which is not there until the shift returns; the empty entry keeps its place among the other
    // notices.
    void FarVertex(const TSpectrum&) override { FNotices.emplace_back(); }
    bool Any() const { return !FNotices.empty(); }
    // Gives the notices; farVertex is the text of a "cc".
    void Replay(TSessionEvents& events, const std::string& path, const TSpectrum& spectrum,
                const std::string& farVertex) const {
        for (const std::string& notice : FNotices) {
            if (notice.empty())
                events.FarVertex(spectrum, farVertex);
            else
                events.BinaryFileFailed(path, notice);
        }
    }

private:
    // In the order given: the text of a failed binary file, or empty for a "cc".
    std::vector<std::string> FNotices;
};

// error must not be null, since rethrowing a null pointer is undefined; callers pass it only for
// an item that has failed.
std::string ErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// "cc (s01: vertex 23.41, channel 26)".
std::string FarVertexText(const TSpectrum& spectrum, const TShiftResult& result) {
    // The vertex is the chosen channel plus the offset: channel 26 with an offset of -2.59 is told
    // as 23.41.
    return std::string(msg::FarVertex) + " (" + spectrum.FName + ": vertex " +
           FormatGeneral5(double(result.FChosenChannel) + result.FOffset) + ", channel " +
           std::to_string(result.FChosenChannel) + ")";
}

std::string Plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The facts of a removal that failed for a spectrum.
std::string RemoveFacts(const TSpectrum& spectrum, std::uint8_t mode, std::int32_t n) {
    const std::size_t channels = ChannelCount(spectrum.FData);
    std::string facts = spectrum.FName + ": " + Plural(channels, "channel");
    if (mode == 0)
        facts += ", " + std::to_string(n) + " leading to remove";
    else
        facts += ", narrowed to " + std::to_string(n);
    return facts;
}

[[noreturn]] void ThrowWithFacts(const std::string& message, const std::string& facts) {
    throw CorvalenError(message + " (" + facts + ")");
}

// Runs check(i, numerics) for i = 0 .. count - 1 on every core (each worker with its fit work
// object at width) and gives the first index, in list order, for which it found a failure;
// every item before it has been checked. With steps, the progress is told item by item.
std::optional<std::size_t> FirstFailure(std::size_t count, unsigned jobs, std::int32_t width,
                                        const std::function<bool(std::size_t, TNumerics&)>& check,
                                        TSessionEvents& events, bool steps) {
    // One char for each item and not vector<bool>: workers write neighbouring items at the same
    // time, and packed bits would make that a data race.
    std::vector<char> failed(count, 0);
    std::optional<std::size_t> first;
    WorkAheadInOrder(
        count, jobs, width, count,
        [&](std::size_t i, TNumerics& numerics) { failed[i] = check(i, numerics) ? 0 : 1; },
        [&](std::size_t i) {
            // Returning false ends the pass in list order, so with items 3 and 7 failing the
            // answer is 3, whichever worker finished first.
            if (failed[i]) {
                first = i;
                return false;
            }
            if (steps) events.Step(i + 1);
            return true;
        },
        [&] { events.Idle(); });
    return first;
}

}  // namespace

TSessionEvents& SilentSessionEvents() {
    static TSilentSessionEvents events;
    return events;
}

const char* UndoKindName(TUndoKind kind) noexcept {
    switch (kind) {
        case TUndoKind::Shift: return "shift";
        case TUndoKind::RemoveChannels: return "remove_channels";
        case TUndoKind::Drop: return "review";
        case TUndoKind::FitWidthChange: return "fit_width";
        case TUndoKind::Rebin: return "rebin";
    }
    return "";
}

// What an operation replaced in one spectrum; undo and redo swap it with what it holds now.
struct TSession::TKept {
    // Not owned. The spectrum lives in FSpectra or in the FOut of a drop; both hold it by
    // unique_ptr, so its address stays good when it moves between them.
    TSpectrum* FSpectrum = nullptr;
    // Empty when the operation left the data alone; Swap then leaves the array where it is.
    std::optional<TVect> FData;
    double FMaxPosition = 0.0;
    TMaximumSearch FMaxSearch;
    bool FShifted = false;
    std::int32_t FBinning = 1;
};

// What an operation may change in a spectrum, its data only with data (copied).
TSession::TKept TSession::Kept(TSpectrum& spectrum, bool data) {
    // Must be called before the spectrum is changed. Callers that replace the whole array pass
    // data as false and move the old array in themselves, which saves a copy.
    TKept kept;
    kept.FSpectrum = &spectrum;
    if (data) kept.FData = spectrum.FData;
    kept.FMaxPosition = spectrum.FMaxPosition;
    kept.FMaxSearch = spectrum.FMaxSearch;
    kept.FShifted = spectrum.FShifted;
    kept.FBinning = spectrum.FBinning;
    return kept;
}

// One entry of the history. Changes of values use FKept, a drop uses FOtherList and FOut, and a
// new fit width also uses FOtherFitWidth. The step holds whichever side is not in force, so one
// Swap serves both undo and redo.
struct TSession::TStep {
    TUndoKind FKind = TUndoKind::Shift;
    std::vector<TKept> FKept;
    // Drops: the list on the other side of the step, and the spectra out of the list now.
    std::vector<TSpectrum*> FOtherList;
    // Owning: when a step is trimmed from the history, the spectra it holds here are destroyed
    // with it.
    std::vector<std::unique_ptr<TSpectrum>> FOut;
    std::int32_t FOtherFitWidth = 0;

    // Counts the data arrays only, at 8 bytes a value where double has that size: three kept
    // arrays of 1000 values make 24000. A change of fit width keeps no data and counts as 0.
    std::size_t Bytes() const {
        std::size_t bytes = 0;
        for (const TKept& k : FKept)
            if (k.FData) bytes += k.FData->Length() * sizeof(double);
        for (const auto& s : FOut) bytes += s->FData.Length() * sizeof(double);
        return bytes;
    }
};

TSession::TSession(unsigned jobs, std::int32_t fitWidth) : FJobs(jobs == 0 ? 1 : jobs) {
    FNumerics.FFitWidth = fitWidth;
    FRecord.FitWidth(fitWidth);
}

// Defined here because the history owns its steps by unique_ptr, and TStep is complete only in
// this file.
TSession::~TSession() = default;

std::vector<TSpectrum*> TSession::List() const {
    std::vector<TSpectrum*> list;
    list.reserve(FSpectra.size());
    for (const auto& s : FSpectra) list.push_back(s.get());
    return list;
}

std::vector<std::unique_ptr<TSpectrum>> TSession::Release() {
    // The steps point to the spectra being handed out, whose lifetime the session no longer
    // controls, so the history must go with them.
    FHistory.clear();
    FDone = 0;
    ++FVersion;
    std::vector<std::unique_ptr<TSpectrum>> spectra = std::move(FSpectra);
    FSpectra.clear();
    return spectra;
}

// Finds no maxima again and makes no undo step, so it belongs before the spectra are opened;
// SetFitWidth is the one for a list already there.
void TSession::InitFitWidth(std::int32_t width) {
    FNumerics.FFitWidth = width;
    FRecord.FitWidth(width);
}

void TSession::Open(const std::vector<std::string>& paths, const TReadRecord& read, bool hash,
                    TSessionEvents& events) {
    FSpectra.clear();
    // The steps point to spectra that have just been destroyed, so none of them may outlive the
    // old list.
    FHistory.clear();
    FDone = 0;
    ++FVersion;
    TFilesRead how;
    how.FKind = read.FBinary ? TFileKind::Binary : TFileKind::Text;
    how.FLeadingBytes = read.FLeadingBytes;
    how.FTrailingBytes = read.FTrailingBytes;
    how.FJobs = FJobs;
    how.FFitWidth = FNumerics.FFitWidth;
    how.FHash = hash;
    std::vector<std::optional<std::string>> hashes(paths.size());
    std::exception_ptr error;
    // Given to the events when a file has left a far vertex notice but no spectrum.
    const TSpectrum none;
    const auto opened = std::chrono::system_clock::now();
    events.Started(paths.size());
    ReadFilesInOrder(
        paths, how,
        [&](std::size_t i, TFileRead& r) {
            hashes[i] = std::move(r.FSha256);
            for (const std::string& notice : r.FNotices) {
                if (notice == msg::FarVertex)
                    events.FarVertex(r.FSpectrum ? *r.FSpectrum : none, notice);
                else
                    events.BinaryFileFailed(paths[i], notice);
            }
            // The error is kept rather than thrown, so that the record is still written. If the
            // second of three files fails, the list holds the first, the record gets that one with
            // the error text, and only then does Open throw.
            if (r.FError) {
                try {
                    std::rethrow_exception(r.FError);
                } catch (const std::exception& e) {  // named by its file (and line)
                    error = std::make_exception_ptr(
                        CorvalenError(OpenErrorMessage(e, NoteFileName(paths[i]))));
                } catch (...) {
                    error = std::current_exception();
                }
                return false;
            }
            FSpectra.push_back(std::move(r.FSpectrum));
            events.Step(i + 1);
            return true;
        },
        [&] { events.Idle(); });
    std::vector<const TSpectrum*> loaded;
    for (const auto& s : FSpectra) loaded.push_back(s.get());
    FRecord.Opened(opened, paths, read, loaded, hashes,
                   error ? std::optional<std::string>(ErrorText(error)) : std::nullopt);
    if (error) std::rethrow_exception(error);
}

// Called while a failure is being told. The search for the maximum may throw too; the facts then
// go without it, so that the first failure is not hidden by a second.
std::string TSession::ShiftFacts(const TSpectrum& spectrum, std::int32_t channel) {
    try {
        return spectrum.FName + ": maximum at channel " +
               std::to_string(FitMaximumChannel(spectrum.FData, FNumerics)) + ", target " +
               std::to_string(channel);
    } catch (const std::exception&) {
        return spectrum.FName + ": target " + std::to_string(channel);
    }
}

TTemplateAlignment TemplateAlignmentOf(const std::vector<TSpectrum*>& spectra, unsigned jobs,
                                       std::int32_t fitWidth) {
    std::vector<TPeakExcerpt> peaks(spectra.size());
    // Each worker writes only its own place in peaks, so no lock is needed, and the order of the
    // list is kept for the alignment.
    WorkInOrder(spectra.size(), jobs, fitWidth, [&](std::size_t i, TNumerics& numerics) {
        const TSpectrum& s = *spectra[i];
        // The maximum of the data as they are now (after a shift FMaxPosition is the old one).
        const double maximum = s.FShifted ? MaximumOver(s.FData, std::int64_t(ChannelCount(s.FData)), numerics)
                                          : s.FMaxPosition;
        peaks[i] = ExcerptPeak(s, maximum);
        return true;
    });
    return AlignByTemplate(peaks, jobs);
}

std::vector<TShiftHow> ShiftHowsOf(const std::vector<TSpectrum*>& spectra, TAlignment alignment,
                                   TShiftMode mode, unsigned jobs, std::int32_t fitWidth) {
    std::vector<TShiftHow> hows(spectra.size(), TShiftHow{mode, std::nullopt});
    if (alignment != TAlignment::Template) return hows;
    const TTemplateAlignment a = TemplateAlignmentOf(spectra, jobs, fitWidth);
    // The common offset is added to every time zero, so the spectra keep their places relative to
    // each other: time zeros 25.3 and 26.1 with an offset of 0.2 give 25.5 and 26.3.
    for (std::size_t i = 0; i < spectra.size(); ++i)
        hows[i].FPosition = a.FTimeZeros[i].FTimeZero + a.FCommonOffset;
    return hows;
}

void TSession::Shift(std::int32_t channel, std::optional<std::size_t> current,
                     TSessionEvents& events, const std::vector<TShiftHow>& hows,
                     TAlignment alignment, TShiftMode mode) {
    CheckShiftTarget(channel);
    // Tested before ShiftStep, so that a call refused here leaves no step in the record.
    if (current && *current >= FSpectra.size()) throw CorvalenError("No spectrum is selected");
    // Alignment and mode are named together or not at all: the record leaves both out only for a
    // first order shift by parabola.
    const bool named = alignment != TAlignment::Parabola || mode != TShiftMode::FirstOrder;
    FRecord.ShiftStep(channel, current, named ? AlignmentName(alignment) : nullptr,
                      named ? ShiftModeName(mode) : nullptr);
    // From here i counts the spectra to be shifted, not the list: with current at 4, shifts[0]
    // belongs to FSpectra[4].
    const std::size_t first = current ? *current : 0;
    const std::size_t count = current ? 1 : FSpectra.size();
    // Shifted on every core into new arrays; nothing changes until every one has been shifted.
    struct TShift {
        TVect FData;
        TNoticeLog FNotices;
        std::exception_ptr FError;
        TShiftResult FResult;
    };
    std::vector<TShift> shifts(count);
    events.Started(count);
    const std::optional<std::size_t> failedAt = FirstFailure(
        count, FJobs, FNumerics.FFitWidth,
        [&](std::size_t i, TNumerics& numerics) {
            TShift& s = shifts[i];
            try {
                // hows goes by the position in the whole list, even when one spectrum is shifted.
                // A list that is empty or too short gives the remaining spectra a default
                // TShiftHow.
                s.FResult = ShiftedData(*FSpectra[first + i], channel, numerics, s.FNotices, s.FData,
                                        first + i < hows.size() ? hows[first + i] : TShiftHow{});
            } catch (...) {
                s.FError = std::current_exception();
            }
            return !s.FError;
        },
        events, true);
    // No spectrum has been touched yet, so the failure is recorded and thrown with nothing to give
    // back. The notices of the other spectra are not told.
    if (failedAt) {
        TSpectrum& spectrum = *FSpectra[first + *failedAt];
        const std::string message = ErrorText(shifts[*failedAt].FError);
        FRecord.ShiftFailed(spectrum, channel, message);
        FRecord.StepFailed(message);
        ThrowWithFacts(message, message == msg::ShiftedRight
                                    ? ShiftFacts(spectrum, channel)
                                    : spectrum.FName + ": target " + std::to_string(channel));
    }
    auto step = std::make_unique<TStep>();
    step->FKind = TUndoKind::Shift;
    step->FKept.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        TSpectrum& spectrum = *FSpectra[first + i];
        TShift& s = shifts[i];
        // Told before the arrays change hands, so a listener sees the spectrum with its data from
        // before the shift.
        s.FNotices.Replay(events, spectrum.FName, spectrum, FarVertexText(spectrum, s.FResult));
        TKept kept = Kept(spectrum, false);
        kept.FData = std::move(spectrum.FData);  // the arrays replaced, not copied
        step->FKept.push_back(std::move(kept));
        spectrum.FData = std::move(s.FData);
        // FMaxPosition is left as it was and now belongs to the data before the shift. FShifted is
        // what tells TemplateAlignmentOf to measure again and SetFitWidth to leave this spectrum
        // alone.
        spectrum.FShifted = true;
        FRecord.Shifted(spectrum, channel, s.FResult);
    }
    ++FVersion;
    Push(std::move(step));
}

void TSession::RemoveChannels(std::uint8_t mode, std::int32_t n,
                              std::optional<std::size_t> current, TSessionEvents& events) {
    if (current && *current >= FSpectra.size()) throw CorvalenError("No spectrum is selected");
    FRecord.RemoveChannelsStep(mode, n, current);
    const std::size_t first = current ? *current : 0;
    const std::size_t count = current ? 1 : FSpectra.size();
    // Planned on every core; nothing changes until every plan has succeeded.
    std::vector<TTrimPlan> plans(count);
    const std::optional<std::size_t> failedAt = FirstFailure(
        count, FJobs, FNumerics.FFitWidth,
        [&](std::size_t i, TNumerics& numerics) {
            // A plan carries a new array, a new length or neither, and a new maximum only when
            // there is one to set; the loop below applies just what is there.
            plans[i] = PlanRemoveChannels(*FSpectra[first + i], n, mode, numerics);
            return !plans[i].FError;
        },
        events, false);
    if (failedAt) {
        TSpectrum& spectrum = *FSpectra[first + *failedAt];
        const std::string message = ErrorText(plans[*failedAt].FError);
        FRecord.ChannelsRemovalFailed(spectrum, mode, n, message);
        FRecord.StepFailed(message);
        ThrowWithFacts(message, RemoveFacts(spectrum, mode, n));
    }
    auto step = std::make_unique<TStep>();
    step->FKind = TUndoKind::RemoveChannels;
    for (std::size_t i = 0; i < count; ++i) {
        TSpectrum& spectrum = *FSpectra[first + i];
        TTrimPlan& plan = plans[i];
        TKept kept = Kept(spectrum, false);
        if (plan.FData) {
            kept.FData = std::move(spectrum.FData);
            spectrum.FData = std::move(*plan.FData);
        } else if (plan.FLength) {
            // Copied here, not moved, because SetLength works on the spectrum's own array and undo
            // needs the values as they were.
            kept.FData = spectrum.FData;
            spectrum.FData.SetLength(*plan.FLength);
        }
        if (plan.FMaxPosition) {
            spectrum.FMaxPosition = *plan.FMaxPosition;
            spectrum.FMaxSearch = plan.FMaxSearch;
        }
        step->FKept.push_back(std::move(kept));
        FRecord.ChannelsRemoved(spectrum, mode, n);
    }
    ++FVersion;
    Push(std::move(step));
}

void TSession::SetFitWidth(std::int32_t width, TSessionEvents& events) {
    if (!IsFitWidth(width)) throw CorvalenError("Fit width must be " + FitWidthRule());
    if (width == FNumerics.FFitWidth) return;
    // The maxima of the spectra not yet shifted, found again on every core.
    struct TRefit {
        std::optional<TMaximumFound> FMaximum;
        std::exception_ptr FError;
    };
    std::vector<TRefit> refits(FSpectra.size());
    // The workers get the new width while FNumerics still has the old one, so a failed search
    // leaves the session as it was.
    const std::optional<std::size_t> failedAt = FirstFailure(
        refits.size(), FJobs, width,
        [&](std::size_t i, TNumerics& numerics) {
            // The stored maximum of a shifted spectrum belongs to the data before the shift, so it
            // is not searched for in the present data.
            if (FSpectra[i]->FShifted) return true;
            try {
                refits[i].FMaximum = LocateMaximum(*FSpectra[i], numerics);
            } catch (...) {
                refits[i].FError = std::current_exception();
            }
            return !refits[i].FError;
        },
        events, false);
    if (failedAt)
        ThrowWithFacts(ErrorText(refits[*failedAt].FError),
                       FSpectra[*failedAt]->FName + ": fit width " + std::to_string(width));
    // Width changes in a row make one undo step: 10 to 12 to 14 is taken back to 10 at once. An
    // undo, a redo or a resize in between shows as the last recorded operation and prevents this.
    // It must be worked out before FRecord.FitWidth is told the new width, as it looks at the end
    // of the record.
    const bool merge = CanUndo() && !CanRedo() && FHistory.back()->FKind == TUndoKind::FitWidthChange &&
                       !FRecord.Steps().empty() &&
                       FRecord.Steps().back().value("operation", "") == "fit_width";
    auto step = std::make_unique<TStep>();
    step->FKind = TUndoKind::FitWidthChange;
    step->FOtherFitWidth = FNumerics.FFitWidth;
    for (std::size_t i = 0; i < FSpectra.size(); ++i) {
        // Spectra without a new maximum, being shifted, are neither changed nor kept.
        if (!refits[i].FMaximum) continue;
        TSpectrum& spectrum = *FSpectra[i];
        step->FKept.push_back(Kept(spectrum, false));
        spectrum.FMaxPosition = refits[i].FMaximum->FPosition;
        spectrum.FMaxSearch = refits[i].FMaximum->FSearch;
    }
    FNumerics.FFitWidth = width;
    FRecord.FitWidth(width);
    ++FVersion;
    // The new width stands, but an empty list gets no step in the history.
    if (FSpectra.empty()) return;  // nothing to take back
    if (merge) return;  // the step before keeps the maxima and width of before both changes
    Push(std::move(step));
}

std::vector<std::string> TSession::Rebin(std::int32_t factor, std::optional<std::size_t> current) {
    if (factor == 1) return {};
    if (current && *current >= FSpectra.size()) throw CorvalenError("No spectrum is selected");
    FRecord.RebinStep(factor, current);
    const std::size_t first = current ? *current : 0;
    const std::size_t count = current ? 1 : FSpectra.size();
    auto step = std::make_unique<TStep>();
    step->FKind = TUndoKind::Rebin;
    std::vector<TRebinResult> results;
    for (std::size_t i = 0; i < count; ++i) {
        TSpectrum& spectrum = *FSpectra[first + i];
        // The data are copied because RebinSpectrum works on the spectrum itself; the copy serves
        // both the way back after a failure and a later undo.
        TKept kept = Kept(spectrum, true);
        try {
            results.push_back(RebinSpectrum(spectrum, factor, FNumerics));
        } catch (const std::exception& e) {
            // Every spectrum rebinned so far, and this one, is given back: none changes.
            step->FKept.push_back(std::move(kept));
            // Reading FData without a test is right here, as Kept was asked for the data of each
            // of these spectra. The facts of the message are taken after this loop, so they give
            // the number of channels before the rebin.
            for (TKept& k : step->FKept) {
                k.FSpectrum->FData = std::move(*k.FData);
                k.FSpectrum->FMaxPosition = k.FMaxPosition;
                k.FSpectrum->FMaxSearch = k.FMaxSearch;
                k.FSpectrum->FShifted = k.FShifted;
                k.FSpectrum->FBinning = k.FBinning;
            }
            const std::string message = e.what();
            FRecord.RebinFailed(spectrum, factor, message);
            FRecord.StepFailed(message);
            ThrowWithFacts(message, spectrum.FName + ": " + Plural(ChannelCount(spectrum.FData), "channel") +
                                        ", bin factor " + std::to_string(factor));
        }
        step->FKept.push_back(std::move(kept));
    }
    std::vector<std::string> notices;
    // A second pass, so that no spectrum is recorded as rebinned before the last one has
    // succeeded.
    for (std::size_t i = 0; i < count; ++i) {
        TSpectrum& spectrum = *FSpectra[first + i];
        FRecord.Rebinned(spectrum, results[i]);
        if (const std::string notice = RebinNotice(results[i]); !notice.empty())
            notices.push_back(spectrum.FName + ": " + notice);
    }
    ++FVersion;
    Push(std::move(step));
    return notices;
}

void TSession::Keep(const std::vector<TSpectrum*>& kept) {
    std::vector<std::unique_ptr<TSpectrum>> owned = std::move(FSpectra);
    FSpectra.clear();
    auto step = std::make_unique<TStep>();
    step->FKind = TUndoKind::Drop;
    // The old order is kept as plain pointers, since Keep may reorder the list as well as shorten
    // it, and undo must bring both back.
    for (const auto& s : owned) step->FOtherList.push_back(s.get());
    for (TSpectrum* spectrum : kept) {
        // A spectrum already taken has left a null pointer in owned, so a second mention of it
        // finds nothing.
        auto found = std::find_if(owned.begin(), owned.end(),
                                  [&](const auto& s) { return s.get() == spectrum; });
        if (found == owned.end()) continue;  // not ours, or listed twice
        FSpectra.push_back(std::move(*found));
    }
    std::vector<const TSpectrum*> dropped;
    std::vector<std::size_t> positions;
    // What is left in owned was dropped, and i is its position in the old list. With A, B, C, D
    // and kept D, A, the list becomes D, A, and B and C are dropped from positions 1 and 2.
    for (std::size_t i = 0; i < owned.size(); ++i) {
        if (!owned[i]) continue;
        dropped.push_back(owned[i].get());
        positions.push_back(i);
        step->FOut.push_back(std::move(owned[i]));
    }
    FRecord.Dropped(dropped, positions, FSpectra.size());
    ++FVersion;
    Push(std::move(step));
}

// Called after the lengths have changed, with the earlier lengths in list order. Only spectra
// whose length differs are recorded one by one. There is no undo step for a resize, but FVersion
// still rises so that Check measures again.
void TSession::RecordResize(const std::vector<std::size_t>& lengthsBefore) {
    if (FSpectra.empty()) return;
    // The length of the first spectrum is recorded as that of the resize; this is why an empty
    // list returns before it.
    FRecord.ResizeStep(FSpectra.front()->FData.Length());
    for (std::size_t i = 0; i < FSpectra.size() && i < lengthsBefore.size(); ++i)
        if (FSpectra[i]->FData.Length() != lengthsBefore[i]) FRecord.Resized(*FSpectra[i]);
    ++FVersion;
}

// ---- undo ----

void TSession::Push(std::unique_ptr<TStep> step) {
    // FDone is at most the size, so this only shortens: with three steps and two undone, FDone is
    // 1 and the last two go.
    FHistory.resize(FDone);  // what was undone can no longer be redone
    FHistory.push_back(std::move(step));
    FDone = FHistory.size();
    // A step larger than the whole budget is thrown out again at once, after all older ones; the
    // operation stands but cannot be undone.
    Trim();
}

void TSession::Trim() {
    std::size_t total = UndoBytes();
    // Going from the oldest also keeps the pointers good: a dropped spectrum lives in its drop
    // step, and the earlier steps that may point to it are gone before that one is.
    while (!FHistory.empty() && total > FUndoBudget) {
        // The oldest step goes first; a step undone (redo side) goes before the last done.
        const std::size_t victim = FDone > 0 ? 0 : FHistory.size() - 1;
        total -= FHistory[victim]->Bytes();
        FHistory.erase(FHistory.begin() + std::ptrdiff_t(victim));
        // The steps have moved down by one, so FDone follows; for a victim on the redo side it
        // stays.
        if (victim < FDone) --FDone;
    }
}

void TSession::SetUndoBudget(std::size_t bytes) {
    FUndoBudget = bytes;
    Trim();
}

std::size_t TSession::UndoBytes() const {
    std::size_t total = 0;
    for (const auto& step : FHistory) total += step->Bytes();
    return total;
}

std::optional<TUndoKind> TSession::UndoKind() const {
    if (!CanUndo()) return std::nullopt;
    return FHistory[FDone - 1]->FKind;
}

std::optional<TUndoKind> TSession::RedoKind() const {
    if (!CanRedo()) return std::nullopt;
    return FHistory[FDone]->FKind;
}

// Exchanges the step's side with the present one, so calling it twice restores the start. Steps
// must be swapped in history order, as each holds only what differed at its own point.
void TSession::Swap(TStep& step) {
    for (TKept& k : step.FKept) {
        TSpectrum& s = *k.FSpectrum;
        if (k.FData) std::swap(s.FData, *k.FData);
        std::swap(s.FMaxPosition, k.FMaxPosition);
        std::swap(s.FMaxSearch, k.FMaxSearch);
        std::swap(s.FShifted, k.FShifted);
        std::swap(s.FBinning, k.FBinning);
    }
    if (step.FKind == TUndoKind::FitWidthChange) {
        std::swap(FNumerics.FFitWidth, step.FOtherFitWidth);
        FRecord.FitWidthRestored(FNumerics.FFitWidth);
    }
    if (step.FKind == TUndoKind::Drop) {
        // Must be read before FSpectra is moved away, or the other side would be an empty list.
        std::vector<TSpectrum*> list = List();  // the other side of the step, for the next swap
        std::vector<std::unique_ptr<TSpectrum>> pool = std::move(FSpectra);
        // The pool now owns the spectra of both sides. If B was dropped from A, B, C, it holds A,
        // C, B; undo picks A, B, C from it, leaves FOut empty and keeps A, C as the other list for
        // a redo.
        for (auto& s : step.FOut) pool.push_back(std::move(s));
        step.FOut.clear();
        FSpectra.clear();
        for (TSpectrum* wanted : step.FOtherList) {
            auto found = std::find_if(pool.begin(), pool.end(),
                                      [&](const auto& s) { return s.get() == wanted; });
            if (found != pool.end()) FSpectra.push_back(std::move(*found));
        }
        // What the wanted list did not take stays owned by the step, ready for the next swap.
        for (auto& s : pool)
            if (s) step.FOut.push_back(std::move(s));
        step.FOtherList = std::move(list);
    }
    ++FVersion;
}

void TSession::Undo() {
    if (!CanUndo()) return;
    TStep& step = *FHistory[FDone - 1];
    Swap(step);
    --FDone;
    std::vector<const TSpectrum*> affected;
    // Empty for a drop, which keeps whole spectra and no single values.
    for (const TKept& k : step.FKept) affected.push_back(k.FSpectrum);
    FRecord.UndoStep(UndoKindName(step.FKind), false, affected);
}

void TSession::Redo() {
    if (!CanRedo()) return;
    // The step at FDone is the first one undone, and FDone moves past it only after the swap.
    TStep& step = *FHistory[FDone];
    Swap(step);
    ++FDone;
    std::vector<const TSpectrum*> affected;
    for (const TKept& k : step.FKept) affected.push_back(k.FSpectrum);
    FRecord.UndoStep(UndoKindName(step.FKind), true, affected);
}

// ---- checks ----

const std::vector<TFinding>& TSession::Check(const TCheckSettings& settings, bool remeasure,
                                             const TOutputSettings* written) {
    const std::vector<TSpectrum*> list = List();
    // The measurements are used again only for the same spectra in the same order at the same
    // version. A change made to the data outside the session's operations does not raise FVersion;
    // remeasure is there to force a new measurement.
    if (remeasure || FCheckedVersion != FVersion ||
        !std::equal(list.begin(), list.end(), FCheckedSpectra.begin(), FCheckedSpectra.end())) {
        FCheckedSpectra.assign(list.begin(), list.end());
        FCheckedVersion = FVersion;
        // Measured on every core, each spectrum into its own place.
        FCheckFacts.assign(list.size(), TSpectrumFacts());
        WorkInOrder(list.size(), FJobs, FNumerics.FFitWidth, [&](std::size_t i, TNumerics&) {
            FCheckFacts[i] = MeasureSpectrum(*list[i]);
            return true;
        });
    }
    // Judged anew at each call, even from old measurements, because the settings may differ. The
    // names are read now too. The returned reference is to FFindings, which the next call
    // replaces.
    FFindings = CheckFacts(FCheckFacts, settings, [&](std::size_t i) { return FCheckedSpectra[i]->FName; });
    // The read-back is not kept between calls: its findings are worked out each time and follow
    // those of the facts.
    if (written)
        for (TFinding& f : CheckReadBack(list, TSaveMode::Spectra, *written)) FFindings.push_back(std::move(f));
    return FFindings;
}

}  // namespace corvalen
