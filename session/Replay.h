#pragma once
// Doing a recorded run again: the inputs of a record (of either program) read anew and checked
// against their SHA-256, the operations replayed in order on a session, and the save of the
// record made again, so that every output can be compared with its recorded SHA-256.
#include <string>
#include <vector>

#include "output/SaveRun.h"
#include "record/RecordReader.h"
#include "session/TSession.h"

namespace corvalen {

// A recorded path as the run saw it: relative paths are taken from the record's working
// directory.
std::string RecordedPath(const TRecordedRun& run, const std::string& path);

// The inputs that are not as recorded, each named with the reason ("a.txt: missing",
// "a.txt: changed since the record (SHA-256 differs)", "a.txt: no SHA-256 in the record");
// empty when every input is there as recorded. missing, when given, tells whether any of them
// cannot be read at all (missing), as against read with other bytes.
std::vector<std::string> CheckRecordedInputs(const TRecordedRun& run, bool* missing = nullptr);

// Opens the recorded inputs in session and replays every operation up to the record's save
// (undo and redo included), with the fit width of each step; the spectra then stand as they did
// at the save. Titles and file names are built as the open built them, from the save's
// settings. Throws what an operation throws.
void ReplayOperations(const TRecordedRun& run, TSession& session, TSessionEvents& events);

// The save of the record, made again from session's spectra into directory (which exists):
// the batch's --resize, then every file as the output layer writes it.
void ReplaySave(const TRecordedRun& run, TSession& session, const std::string& directory,
                TOverwriteQuestion& question, TSaveReport& report, const TFileObserver& observer,
                bool sync);

// How each output of a replay compares with the record: one line per output that differs
// ("out/a_mod.txt: SHA-256 differs from the record", "...: not written"), in the record's
// order; empty when all match. hashes are the SHA-256 of the replay's files by their names.
struct TReplayedFile {
    std::string FName;
    std::string FSha256;  // empty: not written
};
std::vector<std::string> CompareOutputs(const TRecordedRun& run,
                                        const std::vector<TReplayedFile>& files);

}  // namespace corvalen
