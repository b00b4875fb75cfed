#include "FileWorkers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "TNumerics.h"

namespace corvalen {

void WorkInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, const TIndexWork& work) {
    constexpr std::size_t None = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{None};
    std::mutex errorMutex;
    std::size_t errorIndex = None;
    std::exception_ptr error;

    const auto fail = [&](std::size_t i) {
        std::size_t current = firstFailure.load();
        while (i < current && !firstFailure.compare_exchange_weak(current, i)) {
        }
    };
    const auto worker = [&] {
        TNumerics numerics;
        numerics.FFitWidth = fitWidth;
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            if (i > firstFailure.load()) continue;
            bool ok = false;
            try {
                ok = work(i, numerics);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (i < errorIndex) {
                    errorIndex = i;
                    error = std::current_exception();
                }
            }
            if (!ok) fail(i);
        }
    };

    const std::size_t threads = std::min<std::size_t>(jobs, count);
    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        try {
            for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads than asked for: those started take every index between them.
            if (pool.empty()) worker();
        }
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace corvalen
