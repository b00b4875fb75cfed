#pragma once
// The command line of corvalen-batch.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Alignment.h"
#include "core/Processing.h"
#include "core/TNumerics.h"
#include "output/OutputSettings.h"

namespace corvalen::cli {

inline constexpr const char* ProgramName = "corvalen-batch";

enum class TOverwriteMode { Ask, Yes, No };

struct TBatchOptions {
    std::vector<std::string> FFiles;

    // Reading.
    bool FBinary = false;
    std::int32_t FLeadingBytes = 0;
    std::int32_t FTrailingBytes = 0;

    // Processing, for every spectrum in this order.
    std::int32_t FFitWidth = FitWidth;  // of every maximum search and shift
    TAlignment FAlignment = TAlignment::Parabola;
    TShiftMode FShiftMode = TShiftMode::FirstOrder;
    std::optional<std::int32_t> FShiftTo;
    std::optional<std::int32_t> FRemoveLeading;
    std::optional<std::int32_t> FNarrowTo;
    std::int32_t FRebin = 1;  // channels summed into one after the trims

    // Reports.
    bool FInfo = false;
    bool FData = false;
    bool FSuggest = false;
    std::optional<std::string> FMaximaFile;

    // Output files.
    std::optional<std::string> FOutputDir;
    bool FSums = false;
    TOutputSettings FSettings;
    std::optional<bool> FResize;             // the answer to the length question
    TOverwriteMode FOverwrite = TOverwriteMode::No;
    bool FOverwriteGiven = false;
    bool FNoSync = false;                    // files and folders are not flushed to the disk

    // The run.
    std::optional<std::string> FRecordFile;
    bool FStrict = false;  // a finding of the checks ends the run before anything is written
    unsigned FJobs = 1;
    bool FJobsGiven = false;

    // Replay of a record (--replay RECORD), only compared with --check.
    std::optional<std::string> FReplay;
    bool FCheck = false;
};

struct TParseResult {
    enum class TKind { Run, Help, Version, UsageError } FKind = TKind::Run;
    TBatchOptions FOptions;
    std::string FMessage;  // the usage error
};

// args are the arguments after the program name. stdinIsTerminal decides the default of
// --overwrite (ask on a terminal, no otherwise); defaultJobs the default of --jobs.
TParseResult ParseBatchArgs(const std::vector<std::string>& args, bool stdinIsTerminal,
                            unsigned defaultJobs);

// The text of --help; its first lines are the usage shown after a usage error.
std::string UsageText();
std::string HelpText();
// The text of --version: "corvalen-batch VERSION\n".
std::string VersionText();

}  // namespace corvalen::cli
