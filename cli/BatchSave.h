#pragma once
// The output stage of corvalen-batch: the window's "Save spectra" / "Save sums" without dialogs.
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "cli/BatchOptions.h"
#include "output/SaveRun.h"

namespace corvalen {
class TSpectrum;
}

namespace corvalen::cli {

// A failure that ends the run, reported as "corvalen-batch: FILE: MESSAGE" (exit status 1).
struct TRunFailure {
    std::string FFile;
    std::string FMessage;
    bool FReported = false;  // the message line is on stderr already
};

// "FILE exists; pass --overwrite yes or --overwrite no".
std::string ExistsMessage(std::string_view path);

// The message line "corvalen-batch: FILE: MESSAGE\n".
std::string MessageLine(std::string_view file, std::string_view message);

// The existing-file question answered by --overwrite: yes answers Yes to All, no answers No,
// ask puts the question on err and reads the answer from in (end of input closes the question,
// which is Cancel). refuse (no terminal and no --overwrite): a save that meets an existing file
// fails with ExistsMessage, before anything is written when the file was there at the start.
class TBatchOverwriteQuestion final : public TOverwriteQuestion {
public:
    TBatchOverwriteQuestion(TOverwriteMode mode, bool refuse, std::istream& in, std::ostream& err)
        : FMode(mode), FRefuse(refuse), FIn(in), FErr(err) {}
    OverwriteAnswer AskReplace(const std::string& path) override;
    bool PutsQuestion() const override { return FMode == TOverwriteMode::Ask && !FRefuse; }
    void BeforeSaving(const std::vector<std::string>& existingPaths) override;

private:
    TOverwriteMode FMode;
    bool FRefuse;
    std::istream& FIn;
    std::ostream& FErr;
};

// Writes the output files of a run into o.FOutputDir (created with its parents): the length check
// (without --resize, differing lengths fail before anything is written), the new file names from
// the template, then every file through the output layer. paths are the input files of the
// spectra, for messages. The one-line summary goes to err. Throws TRunFailure; report holds every
// file handled, the failed one last.
void SaveBatchOutput(const TBatchOptions& o, std::span<TSpectrum* const> spectra,
                     const std::vector<std::string>& paths, std::istream& in, std::ostream& err,
                     TSaveReport& report, const TFileObserver& observer = {});

}  // namespace corvalen::cli
