#pragma once
// The output stage of corvalen-batch: the window's "Save spectra" / "Save sums" without dialogs.
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/BatchOptions.h"
#include "output/SaveAhead.h"
#include "output/SaveRun.h"

namespace corvalen {
class TSpectrum;
}

namespace corvalen::cli {

// A failure that ends the run, reported as "corvalen-batch: FILE: MESSAGE (FACTS)" (exit
// status 1). The message is the text both programs give; the facts are what the batch knows
// about the case (empty: none).
struct TRunFailure {
    std::string FFile;
    std::string FMessage;
    bool FReported = false;  // the message line is on stderr already
    std::string FFacts = {};
};

// A file of the save that exists where none may (TBatchOverwriteQuestion's refuse mode), thrown
// before anything is written.
struct TExistingFile {
    std::string FPath;
};

// "FILE exists; pass --overwrite yes or --overwrite no".
std::string ExistsMessage(std::string_view path);

// The message line "corvalen-batch: FILE: MESSAGE\n", with " (FACTS)" before the line end when
// there are facts. Without facts given, "I/O error <n>" gets the system's text for error n.
std::string MessageLine(std::string_view file, std::string_view message,
                        std::string_view facts = {});

// The system's text for the error number of "I/O error <n>" ("I/O error 21": "Is a
// directory"); empty for every other message.
std::string IoErrorFacts(std::string_view message);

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

// --maxima and --record are files of the run's plan too. Before anything is read: neither may
// name an input of the run, nor may both name one file; with --output, an existing one is refused
// (its ExistsMessage on err) when there is no terminal and no --overwrite. recordRefused is set
// when the failure forbids writing the record. Throws TRunFailure.
void CheckRunFiles(const TBatchOptions& o, std::ostream& err, bool& recordRefused);

// With --output, once the spectra are processed and before the maxima file: neither file may be
// one of the outputs; and when the maxima file is to be written, outputs that exist without a
// terminal and without --overwrite are refused now, as the save would refuse them. Throws
// TRunFailure (a refusal already on err). The new file names of the spectra are made here once
// (FNewFileName), where the run has such files: true when they were, and the save keeps them.
bool CheckRunFilesAgainstOutputs(const TBatchOptions& o, std::span<TSpectrum* const> spectra,
                                 std::ostream& err, bool& recordRefused);

// Writes the maxima file or the record (what: "maxima file", "record"). Without --output it
// replaces a file as it always has; with --output an existing file meets the outputs' rule:
// replaced with --overwrite yes, asked about with ask, kept with no (then "FILE exists; the
// record was not written" goes to err and false is returned), and an error without a terminal
// and without --overwrite. Throws CorvalenError with the file error.
bool WriteRunFile(const TBatchOptions& o, const std::string& path, std::string_view bytes,
                  const char* what, std::istream& in, std::ostream& err);

// Writes the output files of a run into o.FOutputDir (created with its parents): the length check
// (without --resize, differing lengths fail before anything is written), the new file names from
// the template, then every file through the output layer. paths are the input files of the
// spectra, for messages. The one-line summary goes to err. Throws TRunFailure; report holds every
// file handled, the failed one last.
// madeAhead: the files MakeSaveAhead's object made while the batch was read (their spectra's
// lengths are taken from it). namesMade: the spectra have their new file names already
// (CheckRunFilesAgainstOutputs), which a name that reads the clock keeps from then on.
void SaveBatchOutput(const TBatchOptions& o, std::span<TSpectrum* const> spectra,
                     const std::vector<std::string>& paths, std::istream& in, std::ostream& err,
                     TSaveReport& report, const TFileObserver& observer = {},
                     TSaveAhead* madeAhead = nullptr, bool namesMade = false);

// Where the run's output files can be made while the batch is read (no length question that
// could cut the data later), the object that makes them; else nothing.
std::unique_ptr<TSaveAhead> MakeSaveAhead(const TBatchOptions& o);

}  // namespace corvalen::cli
