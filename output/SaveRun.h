#pragma once
// The save command without its dialogs: the length check, single-spectrum mode and group sums.
// The window shows the messages, the directory chooser and stores the calibration list between
// CheckSpectraLengths and SaveSpectraFiles; the batch program does the same without a window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/OutputFile.h"
#include "output/OutputSettings.h"

namespace corvalen {

class TSpectrum;
class TSaveAhead;

namespace msg {
inline constexpr const char* CorvalenCaption = "Corvalen";
inline constexpr const char* NoSpectraToSave = "There is no spectra to save";
inline constexpr const char* SavingAborted = "Saving has been aborted";
}  // namespace msg

// Answers of the length question (Yes, No, Cancel; closing the box is Cancel).
enum class TResizeAnswer : int { Cancel = 2, Yes = 6, No = 7 };

// The length question: caption "Corvalen", question icon, Yes / No / Cancel, text
// LengthQuestionText(minLength).
class TLengthQuestion {
public:
    virtual ~TLengthQuestion() = default;
    virtual TResizeAnswer AskResize(const std::string& text, std::size_t minLength) = 0;
};

// The six lines of the length question joined by single CRs; the fifth ends with
// minLength and "?".
std::string LengthQuestionText(std::size_t minLength);

enum class TLengthCheck {
    NoSpectra,  // empty list: show "There is no spectra to save" and stop
    Aborted,    // Cancel: show "Saving has been aborted" and stop
    Equal,      // all lengths equal, nothing asked
    Resized,    // Yes: every FData cut to the smallest length (refresh the window)
    Kept,       // No: lengths stay as they are
};

// Steps 1 and 2 of saving: asks the question when the FData lengths differ and on Yes sets
// every FData length to the smallest one.
TLengthCheck CheckSpectraLengths(std::span<TSpectrum* const> spectra, TLengthQuestion& question);

// The position of the first spectrum whose FData length differs from the first one's;
// spectra.size() when all are equal (or the list is empty). For a front end that cannot ask
// the length question and refuses differing lengths unless told how to resolve them.
std::size_t FirstLengthMismatch(std::span<TSpectrum* const> spectra);
// The same over the lengths themselves.
std::size_t FirstLengthMismatch(std::span<const std::size_t> lengths);

struct TSpectrumGroup {
    std::string FKey;                   // as its first member gave it
    std::vector<std::size_t> FMembers;  // positions in the list, in list order
};

// Groups in the order their keys first occur. rootLength -1: one group keyed by the first
// spectrum's whole name; otherwise each key is the first rootLength characters of the name (UTF-8
// where valid, else Latin-1 bytes: NamePrefix; all of it when shorter, empty when rootLength < 1),
// looked up without regard to letter case (FoldedKeysEqual).
std::vector<TSpectrumGroup> GroupByRoot(std::span<TSpectrum* const> spectra,
                                        std::int32_t rootLength, const TOutputSettings& settings);

enum class TSaveMode {
    Spectra,  // "Save spectra": one file per spectrum named by its FNewFileName, index = position
    Sums,     // "Save sums": one file per group sum, named ExpandSumName(key, e), index = e
};

struct TFinding;

// The files a save would write, read back by the program's own text reader before anything is
// written: a finding (TCheck::ReadBack) for each file whose title would read back as counts or
// header lines, whose last line would become a header line, or that would not be read at all,
// naming its spectrum (as settings.SpectrumLabel does, a sum by its members) and what would
// change. `length`, when given, is the data length every spectrum will have when written (a
// resize to come); else lengths, when given, the data length of each spectrum (whose data may be
// gone with its file made ahead). Reads the templates and the clock as the save does; never throws.
std::vector<TFinding> CheckReadBack(std::span<TSpectrum* const> spectra, TSaveMode mode,
                                    const TOutputSettings& settings,
                                    std::optional<std::size_t> length = std::nullopt,
                                    std::span<const std::size_t> lengths = {});

struct TSaveReport {
    std::vector<TFileEvent> FEvents;  // every file handled, in order; a failure is the last one
    bool FStoppedByNoToAll = false;
    std::size_t Count(TFileStatus status) const {
        std::size_t n = 0;
        for (const auto& e : FEvents) n += e.FStatus == status ? 1 : 0;
        return n;
    }
};

// The finding of a save whose files were written with integer counts that moved (palsfit, melt):
// "counts rounded to integers keeping each spectrum's total in N file(s): a channel moved by up to
// X (FILE)", FILE the one of the largest move; empty when no count moved.
std::string RoundingFinding(const TSaveReport& report);

// Called after each file with its event and, for a written file, its bytes.
using TFileObserver = std::function<void(const TFileEvent&, std::string_view content)>;

// Steps 5 to 7 of saving into directory (which exists), starting with the answer state Yes.
// Spectra: every spectrum in order; stops once the state is No to All.
// Sums: groups of GroupByRoot(FAutoRecon ? FRootLength : -1). Each group's running sum starts
// as a copy of its first member (data, old title, header lines, maximum position) named by the
// key; with FSumGroups and FGroupsSize g > 0 a partial sum is written after every g members and
// the next member restarts it (its data only); what is left is written at the group's end.
// Counters e start at 1 in every group. Stops once the state is No to All.
// A failing file ends the run: its event (Failed, with the message) is recorded in report and
// the error is thrown on. Files written before it stay.
// jobs > 1 adds up the sums and lays out the channel lines of coming files on jobs - 1 more
// threads while files are written, and writes those whose names are free (and whose titles do
// not read the clock) to temporaries, which the calling thread renames into place without
// replacing at their turn, or drops; questions, files, events, errors and the observer's calls
// stay those of one job, all on the calling thread. The spectra must not change during the call.
// madeAhead: what it made while the batch was read (of this mode, spectra and settings) is taken
// in place of making it, and the spectra it took need no data.
void SaveSpectraFiles(std::span<TSpectrum* const> spectra, TSaveMode mode,
                      const std::string& directory, const TOutputSettings& settings,
                      TOverwriteQuestion& question, TSaveReport& report,
                      const TFileObserver& observer = {}, unsigned jobs = 1,
                      TSaveAhead* madeAhead = nullptr);

}  // namespace corvalen
