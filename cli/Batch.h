#pragma once
// corvalen-batch: the pipeline of the window's commands from the command line. Reads every file,
// shifts, removes leading channels, narrows, reports (JSON lines, the maxima export) and writes
// the output files through the output layer.
#include <iosfwd>
#include <string>
#include <vector>

namespace corvalen::cli {

// Runs the program with args (the arguments after the program name). stdout receives the JSON
// lines (only when the whole run succeeds), stderr the notices, errors, questions and the summary;
// answers to the existing-file question are read from in. stdinIsTerminal makes "ask" the default
// of --overwrite. Returns the exit status: 0 done, 1 a failure, 2 wrong usage.
// For the program alone, whose process ends right after its run: what a run holds of its
// spectra is not given back at the run's end, since the exit gives back everything at once.
void LeaveRunMemoryToExit();

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             std::istream& in, bool stdinIsTerminal = false);

}  // namespace corvalen::cli
