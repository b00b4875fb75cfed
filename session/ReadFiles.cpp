#include "session/ReadFiles.h"

#include <atomic>
#include <limits>

#include "core/FileWorkers.h"
#include "record/Sha256.h"

namespace corvalen {

void ReadFilesInOrder(const std::vector<std::string>& paths, const TFilesRead& how,
                      const TFileDelivery& deliver, const std::function<void()>& idle) {
    constexpr std::size_t None = std::numeric_limits<std::size_t>::max();
    std::vector<TFileRead> reads(paths.size());
    std::atomic<std::size_t> firstFailure{None};
    // Every file may be read ahead: what the caller keeps of a file is its own business.
    WorkAheadInOrder(
        reads.size(), how.FJobs, how.FFitWidth, reads.size(),
        [&](std::size_t i, TNumerics& numerics) {
            if (i > firstFailure.load()) return;  // never handed over
            TFileRead& r = reads[i];
            try {
                TCollectingNotices notices(r.FNotices);
                r.FSpectrum = std::make_unique<TSpectrum>(paths[i], how.FKind, how.FLeadingBytes,
                                                          how.FTrailingBytes, numerics, notices);
            } catch (...) {
                r.FError = std::current_exception();
                std::size_t current = firstFailure.load();
                while (i < current && !firstFailure.compare_exchange_weak(current, i)) {
                }
            }
            if (how.FHash) r.FSha256 = Sha256OfFile(paths[i]);
        },
        [&](std::size_t i) {
            TFileRead read = std::move(reads[i]);
            reads[i] = TFileRead();
            const bool failed = static_cast<bool>(read.FError);
            return deliver(i, read) && !failed;
        },
        idle, 20, FileWorkCosts(paths, how.FKind == TFileKind::Binary));
}

}  // namespace corvalen
