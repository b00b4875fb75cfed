#pragma once
// --record FILE: the batch program's part of the run record (record/RunRecord.h).
#include "cli/BatchOptions.h"
#include "record/RunRecord.h"

namespace corvalen::cli {

// The options that shaped the run and its files.
TJson SettingsRecord(const TBatchOptions& options);

}  // namespace corvalen::cli
