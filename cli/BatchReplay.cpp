/*
 * Does a recorded run again and compares the files it makes with the hashes in the record. The
 * record is read and its inputs are checked first; the recorded operations then run in a TSession,
 * and the save goes to a scratch folder or to a real one. An observer hashes the content of a file
 * as it is written, so the comparison reads nothing back and can follow after the scratch folder
 * is gone. Notices and differences go to err, the verdicts on the recorded outputs to out.
 */
#include "cli/BatchReplay.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "cli/BatchSave.h"
#include "core/CorvalenError.h"
#include "record/Sha256.h"
#include "session/Replay.h"

namespace corvalen::cli {

namespace {

// The notices of the replay on stderr, as the batch gives them.
class TReplayEvents final : public TSessionEvents {
public:
    explicit TReplayEvents(std::ostream& err) : FErr(err) {}
    void BinaryFileFailed(const std::string& path, const std::string& text) override {
        FErr << MessageLine(path, text);
    }
    void FarVertex(const TSpectrum& spectrum, const std::string& text) override {
        FErr << MessageLine(spectrum.FName, text);
    }

private:
    std::ostream& FErr;
};

// A folder of the system's temporary space, removed with what it holds.
class TScratchFolder {
public:
    // mkdtemp writes the final name over the X characters, so it needs a buffer it can change. If
    // it fails the constructor throws, and the destructor does not run.
    TScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvalen-replay-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw CorvalenError("no temporary folder for the check");
        FPath = pattern;
    }
    // The overload with an error code is used because a destructor must not throw; a folder that
    // cannot be removed is left without a message.
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

}  // namespace

// o.FReplay must be set; it is read without a test.
int RunReplay(const TBatchOptions& o, std::ostream& out, std::ostream& err, std::istream& in) {
    const std::string& recordPath = *o.FReplay;
    std::ifstream file(recordPath, std::ios::binary);
    if (!file) {
        err << MessageLine(recordPath, "the record cannot be read");
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    TRecordedRun run;
    try {
        run = ReadRunRecord(text);
    } catch (const std::exception& e) {
        err << MessageLine(recordPath, e.what());
        return 1;
    }
    // A missing input stops the replay before anything is done. A changed one is named and
    // the replay goes on, so that the outputs it changes are named too; their files are then
    // made only into --output DIR, never over the record's own.
    bool missing = false;
    const std::vector<std::string> problems = CheckRecordedInputs(run, &missing);
    for (const std::string& problem : problems) err << ProgramName << ": " << problem << '\n';
    if (missing) {
        err << MessageLine(recordPath, "nothing replayed: " + std::to_string(problems.size()) +
                                           (problems.size() == 1 ? " input is" : " inputs are") +
                                           " not as recorded");
        return 1;
    }
    // With a changed input and no --output the replay turns into a check, even without --check.
    // With --output DIR it still writes to DIR.
    const bool check = o.FCheck || (!problems.empty() && !o.FOutputDir);
    TSession session(o.FJobs);
    TReplayEvents events(err);
    std::vector<TReplayedFile> made;
    try {
        ReplayOperations(run, session, events);
        if (!run.FSaves) {
            err << MessageLine(recordPath, "the record tells of no save; nothing to compare");
            return 0;
        }
        // Declared outside the branch so that the folder lasts until ReplaySave has returned; it
        // is removed when the try block is left.
        std::optional<TScratchFolder> scratch;
        std::string directory;
        if (check) {
            scratch.emplace();
            directory = scratch->Path();
        } else {
            directory = o.FOutputDir ? *o.FOutputDir : RecordedPath(run, run.FOutputDirectory);
            std::error_code ec;
            std::filesystem::create_directories(directory, ec);
            if (ec) throw TRunFailure{directory, ec.message()};
        }
        const bool refuse = !check && !o.FOverwriteGiven && o.FOverwrite == TOverwriteMode::No;
        TBatchOverwriteQuestion question(check ? TOverwriteMode::Yes : o.FOverwrite, refuse, in, err);
        TSaveReport report;
        // A file that was not written is kept too, without a hash, so that CompareOutputs learns
        // of it.
        const TFileObserver observer = [&](const TFileEvent& e, std::string_view content) {
            made.push_back({e.FFileName, e.FStatus == TFileStatus::Written ? Sha256Hex(content) : ""});
        };
        ReplaySave(run, session, directory, question, report, observer, !o.FNoSync && !check);
    } catch (const TExistingFile& existing) {
        err << ProgramName << ": " << ExistsMessage(existing.FPath) << '\n';
        return 1;
    } catch (const TRunFailure& f) {
        err << MessageLine(f.FFile, f.FMessage, f.FFacts);
        return 1;
    } catch (const std::exception& e) {
        err << MessageLine(recordPath, e.what());
        return 1;
    }
    const std::vector<std::string> differing = CompareOutputs(run, made);
    for (const TRecordedOutput& output : run.FOutputs) {
        if (output.FStatus != "written" || !output.FSha256) continue;
        // The colon belongs to the match: for the output a.dat a line starting with "a.dat2:" does
        // not count.
        const bool same = std::none_of(differing.begin(), differing.end(), [&](const std::string& d) {
            return d.compare(0, output.FPath.size() + 1, output.FPath + ":") == 0;
        });
        out << (same ? "same " : "differs ") << output.FPath << '\n';
    }
    // Flushed first so that the verdicts come before the differences when both streams reach one
    // terminal.
    out.flush();
    for (const std::string& line : differing) err << ProgramName << ": " << line << '\n';
    // A changed input gives 1 even when the outputs all match.
    return differing.empty() && problems.empty() ? 0 : 1;
}

}  // namespace corvalen::cli
