#pragma once
// Reading a list of files as every front end reads it: on every core, the work memory of the
// files in flight bounded (FileWorkCosts, WorkMemoryBudget), and each file handed over on the
// calling thread in list order with the reader's notices ("Processing binary file failed!"
// with its facts, "cc") and, for the first file that fails, the reader's error. No file after
// the first failure is read needlessly, and none after it is handed over.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/TNumerics.h"
#include "core/TSpectrum.h"

namespace corvalen {

struct TFilesRead {
    TFileKind FKind = TFileKind::Text;
    std::int32_t FLeadingBytes = 0;
    std::int32_t FTrailingBytes = 0;
    unsigned FJobs = 1;
    std::int32_t FFitWidth = 0;
    bool FHash = false;  // take each file's SHA-256 after it is read (whether or not it failed)
};

// What reading one file gave.
struct TFileRead {
    std::unique_ptr<TSpectrum> FSpectrum;  // empty when the file failed
    std::vector<std::string> FNotices;     // in the order the reader gave them
    std::exception_ptr FError;             // the reader's error as it was thrown
    std::optional<std::string> FSha256;
};

// Takes file i over on the calling thread; false stops the reading there.
using TFileDelivery = std::function<bool(std::size_t index, TFileRead& read)>;

// What a caller does with file i on its worker once it is read (or failed), with the worker's
// fit work object (its processing, before the counts are dropped); true when the file counts as
// failed from then on.
using TFileReadWork = std::function<bool(std::size_t index, TFileRead& read, TNumerics& numerics)>;

// Reads paths in list order and calls deliver for each, in list order, up to and including the
// first that failed. While the calling thread waits it calls idle (when given). An exception
// out of deliver, of work, or of the hash is thrown on once every worker has stopped.
void ReadFilesInOrder(const std::vector<std::string>& paths, const TFilesRead& how,
                      const TFileDelivery& deliver, const std::function<void()>& idle = {},
                      const TFileReadWork& work = {});

}  // namespace corvalen
