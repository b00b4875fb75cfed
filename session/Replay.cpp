/*
 * Repeats a recorded run: checks that its input files are unchanged, performs its steps on a
 * session, saves the result, and compares the digests of the new files with the recorded ones.
 * ReplayOperations must come before ReplaySave, which writes whatever spectra the session then
 * holds. The two checks return lists of messages, empty when nothing differs, whereas a record
 * that cannot be replayed makes ReplayOperations throw.
 */
#include "session/Replay.h"

#include <algorithm>
#include <filesystem>

#include "core/CorvalenError.h"
#include "output/Templates.h"
#include "record/Sha256.h"

namespace corvalen {

namespace {

// Answers the length question with Yes, so a replayed save resizes without asking anyone.
class TYes final : public TLengthQuestion {
public:
    TResizeAnswer AskResize(const std::string&, std::size_t) override { return TResizeAnswer::Yes; }
};

// The position of the recorded step's one spectrum, as an index the session takes.
std::optional<std::size_t> Current(const TRecordedStep& step) {
    // An empty result stands for every spectrum, and FAll wins even if a position is recorded too.
    return step.FAll ? std::nullopt : step.FCurrent;
}

}  // namespace

// Resolves a relative path against the directory the run worked in, not the present one: "a.txt"
// recorded in "/data" becomes "/data/a.txt". Without a recorded directory the path stays as it is.
std::string RecordedPath(const TRecordedRun& run, const std::string& path) {
    const std::filesystem::path p(path);
    if (p.is_absolute() || run.FWorkingDirectory.empty()) return path;
    return (std::filesystem::path(run.FWorkingDirectory) / p).string();
}

// missing may be null; it is set only for files that are not there, not for changed ones or those
// without a digest, so a caller can tell these cases apart.
std::vector<std::string> CheckRecordedInputs(const TRecordedRun& run, bool* missing) {
    std::vector<std::string> problems;
    if (missing) *missing = false;
    for (const TRecordedInput& input : run.FInputs) {
        if (!input.FLoaded) continue;  // the run could not read it either
        const std::string path = RecordedPath(run, input.FPath);
        std::error_code ec;
        // The overload with an error code does not throw; a path that cannot be examined counts as
        // missing.
        if (!std::filesystem::is_regular_file(path, ec)) {
            problems.push_back(input.FPath + ": missing");
            if (missing) *missing = true;
        } else if (!input.FSha256) {
            // This test has to precede the comparison below, where an absent recorded digest would
            // equal the empty result of an unreadable file and pass as unchanged.
            problems.push_back(input.FPath + ": no SHA-256 in the record");
        } else if (Sha256OfFile(path) != input.FSha256) {
            problems.push_back(input.FPath + ": changed since the record (SHA-256 differs)");
        }
    }
    return problems;
}

void ReplayOperations(const TRecordedRun& run, TSession& session, TSessionEvents& events) {
    std::vector<std::string> paths;
    TReadRecord read;
    for (const TRecordedInput& input : run.FInputs) {
        if (!input.FLoaded) throw CorvalenError(input.FPath + ": could not be read in the recorded run");
        paths.push_back(RecordedPath(run, input.FPath));
        // Overwritten on each pass, so the last input's settings serve for the one Open call,
        // which takes a single set for all paths.
        read = input.FRead;
    }
    // The steps after the record's own save are none; earlier saves wrote no data.
    std::size_t end = run.FSteps.size();
    while (end > 0 && run.FSteps[end - 1].FKind == TRecordedKind::Save) --end;
    // With the steps open, shift, save, rebin, save, end is 4: the last save is cut off and the
    // one at index 2 passes through the switch without effect.
    for (std::size_t i = 0; i < end; ++i) {
        const TRecordedStep& step = run.FSteps[i];
        // A step the run refused changed nothing (an open that failed is refused above).
        if (step.FFailed && step.FKind != TRecordedKind::Open) continue;
        switch (step.FKind) {
            case TRecordedKind::Open: {
                if (i != 0) throw CorvalenError("the record holds a second open");
                // The width goes in before the open, since the record's open step carries the
                // width that open was done with.
                session.InitFitWidth(step.FValue);
                session.Open(paths, read, false, events);
                std::vector<TSpectrum*> list = session.List();
                // File names and titles are formed here, on the full list as opened, before later
                // steps shift, drop or resize anything.
                FormatChange(list, TFormatTarget::NewFileName, run.FOutput);
                if (run.FOutput.FIncludeConstants) FormatChange(list, TFormatTarget::Title, run.FOutput);
                break;
            }
            case TRecordedKind::Shift: {
                const TAlignment alignment = AlignmentByName(step.FAlignment).value_or(TAlignment::Parabola);
                const TShiftMode mode = ShiftModeByName(step.FShiftMode).value_or(TShiftMode::FirstOrder);
                std::vector<TShiftHow> hows;
                // hows stays empty for the default pair, parabola and first order; only other
                // choices have their shifts worked out beforehand. Names that are absent or
                // unknown fall back to that pair.
                if (alignment != TAlignment::Parabola || mode != TShiftMode::FirstOrder)
                    hows = ShiftHowsOf(session.List(), alignment, mode, session.Jobs(), session.FitWidthNow());
                session.Shift(step.FValue, Current(step), events, hows, alignment, mode);
                break;
            }
            case TRecordedKind::RemoveChannels:
                session.RemoveChannels(std::uint8_t(step.FMode), step.FValue, Current(step), events);
                break;
            case TRecordedKind::Rebin:
                (void)session.Rebin(step.FValue, Current(step));
                break;
            case TRecordedKind::Review: {
                const std::vector<TSpectrum*> list = session.List();
                std::vector<bool> dropped(list.size(), false);
                // Positions refer to the list before the drop, so they are marked first and the
                // kept list is built afterwards; removing one by one would move the later
                // positions. Positions beyond the list are ignored.
                if (!step.FPositions.empty()) {
                    for (std::size_t p : step.FPositions)
                        if (p < dropped.size()) dropped[p] = true;
                } else {
                    // Older records name the spectra dropped: the first of each name, in order.
                    for (const std::string& name : step.FNames) {
                        // Skipping spectra already marked lets a repeated name reach the next
                        // match: for the list A, B, A and the names A, A, positions 0 and 2 are
                        // dropped.
                        for (std::size_t k = 0; k < list.size(); ++k) {
                            if (!dropped[k] && list[k]->FName == name) {
                                dropped[k] = true;
                                break;
                            }
                        }
                    }
                }
                std::vector<TSpectrum*> kept;
                for (std::size_t k = 0; k < list.size(); ++k)
                    if (!dropped[k]) kept.push_back(list[k]);
                session.Keep(kept);
                break;
            }
            case TRecordedKind::FitWidthChange:
                session.SetFitWidth(step.FValue, events);
                break;
            case TRecordedKind::Resize: {
                // The lengths are collected before SetLength changes them, because RecordResize is
                // told the old ones after the fact.
                std::vector<std::size_t> before;
                for (TSpectrum* s : session.List()) {
                    before.push_back(s->FData.Length());
                    s->FData.SetLength(step.FLength);
                }
                session.RecordResize(before);
                break;
            }
            case TRecordedKind::Save:
                break;
            case TRecordedKind::Undo:
                session.Undo();
                break;
            case TRecordedKind::Redo:
                session.Redo();
                break;
        }
    }
}

void ReplaySave(const TRecordedRun& run, TSession& session, const std::string& directory,
                TOverwriteQuestion& question, TSaveReport& report, const TFileObserver& observer,
                bool sync) {
    std::vector<TSpectrum*> list = session.List();
    // Names are formed again over the spectra now left, which may be fewer than at the open. For
    // sums, the names given at the open stay.
    if (!run.FSums) FormatChange(list, TFormatTarget::NewFileName, run.FOutput);
    // Needs both a recorded answer and that answer to be yes; a run that was never asked, or
    // declined, leaves the lengths alone.
    if (run.FResize && *run.FResize) {
        TYes yes;
        (void)CheckSpectraLengths(list, yes);
    }
    // Works on a copy, so that only the sync choice comes from the caller and the record itself
    // stays unchanged.
    TOutputSettings settings = run.FOutput;
    settings.FSync = sync;
    SaveSpectraFiles(list, run.FSums ? TSaveMode::Sums : TSaveMode::Spectra, directory, settings,
                     question, report, observer, session.Jobs());
}

// Compares only outputs the run wrote and has a digest for. Files are matched by name rather than
// path, so the replay may save to another directory. A file that is absent or has an empty digest
// counts as not made again.
std::vector<std::string> CompareOutputs(const TRecordedRun& run,
                                        const std::vector<TReplayedFile>& files) {
    std::vector<std::string> differing;
    for (const TRecordedOutput& output : run.FOutputs) {
        if (output.FStatus != "written" || !output.FSha256) continue;
        const auto found = std::find_if(files.begin(), files.end(), [&](const TReplayedFile& f) {
            return f.FName == output.FName;
        });
        if (found == files.end() || found->FSha256.empty())
            differing.push_back(output.FPath + ": not made again");
        else if (found->FSha256 != *output.FSha256)
            differing.push_back(output.FPath + ": SHA-256 differs from the record");
    }
    return differing;
}

}  // namespace corvalen
