#pragma once
// corvalen-batch --replay RECORD: a recorded run of either program done again through the
// session, its outputs compared with their recorded SHA-256.
#include <iosfwd>

#include "cli/BatchOptions.h"

namespace corvalen::cli {

// Exit status 0 when every recorded output was made again with its recorded bytes, 1 when one
// differs, an input is missing or changed (then nothing is done), or the replay fails.
int RunReplay(const TBatchOptions& o, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace corvalen::cli
