/*
 * Reads a list of files on several workers and hands the results over in list order, ending with
 * the first that failed. Workers fill one slot per file; delivery empties the slot. The workers
 * share the lowest failed index, which lets them skip files that will not be delivered.
 */
#include "session/ReadFiles.h"

#include <atomic>
#include <limits>
#include <memory>

#include "core/FileWorkers.h"
#include "record/Sha256.h"

namespace corvalen {

void ReadFilesInOrder(const std::vector<std::string>& paths, const TFilesRead& how,
                      const TFileDelivery& deliver, const std::function<void()>& idle,
                      const TFileReadWork& work) {
    constexpr std::size_t None = std::numeric_limits<std::size_t>::max();
    // Each file's place is taken while it is read and until it is delivered.
    std::vector<std::unique_ptr<TFileRead>> reads(paths.size());
    std::atomic<std::size_t> firstFailure{None};
    // One char per file rather than vector<bool>, whose packed bits would make workers on
    // neighbouring files write to the same byte.
    std::vector<char> failedAt(paths.size(), 0);
    // Every file may be read ahead: what the caller keeps of a file is its own business.
    WorkAheadInOrder(
        reads.size(), how.FJobs, how.FFitWidth, reads.size(),
        [&](std::size_t i, TNumerics& numerics) {
            if (i > firstFailure.load()) return;  // never handed over
            reads[i] = std::make_unique<TFileRead>();
            TFileRead& r = *reads[i];
            try {
                TCollectingNotices notices(r.FNotices);
                r.FSpectrum = std::make_unique<TSpectrum>(paths[i], how.FKind, how.FLeadingBytes,
                                                          how.FTrailingBytes, numerics, notices);
            } catch (...) {
                r.FError = std::current_exception();
            }
            if (how.FHash) r.FSha256 = Sha256OfFile(paths[i]);
            bool failed = static_cast<bool>(r.FError);
            if (work && work(i, r, numerics)) failed = true;
            if (failed) {
                failedAt[i] = 1;
                std::size_t current = firstFailure.load();
                // Lowers the shared index to the minimum. A failed exchange reloads current, so
                // the test is repeated: with 7 stored, a failure at 3 replaces it, and a later one
                // at 5 leaves 3.
                while (i < current && !firstFailure.compare_exchange_weak(current, i)) {
                }
            }
        },
        [&](std::size_t i) {
            TFileRead read = reads[i] ? std::move(*reads[i]) : TFileRead();
            reads[i].reset();
            // deliver runs before the failure is looked at, so the failed file itself is still
            // handed over with its error before the reading stops.
            return deliver(i, read) && !failedAt[i];
        },
        idle, 20, FileWorkCosts(paths, how.FKind == TFileKind::Binary));
}

}  // namespace corvalen
