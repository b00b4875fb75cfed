#include "FileWorkers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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


void WorkAheadInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, std::size_t ahead,
                      const TItemWork& work, const TItemDelivery& deliver,
                      const std::function<void()>& idle, int idleMilliseconds) {
    if (count == 0) return;
    std::mutex mutex;
    std::condition_variable done;  // an item is worked on
    std::condition_variable room;  // an item is delivered, or the run stops
    std::size_t next = 0;          // the first item no worker has taken
    std::size_t delivered = 0;     // the items before it are delivered
    bool stop = false;
    std::vector<char> ready(count, 0);
    std::vector<std::exception_ptr> errors(count);
    const std::size_t lead = std::max<std::size_t>(ahead, 1);

    const auto worker = [&] {
        TNumerics numerics;
        numerics.FFitWidth = fitWidth;
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] { return stop || next >= count || next < delivered + lead; });
            if (stop || next >= count) return;
            const std::size_t i = next++;
            lock.unlock();
            std::exception_ptr error;
            try {
                work(i, numerics);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            errors[i] = std::move(error);
            ready[i] = 1;
            done.notify_all();
        }
    };

    std::vector<std::jthread> pool;
    // Stops the workers and joins them however the delivery ends.
    struct TStop {
        std::mutex& FMutex;
        std::condition_variable& FRoom;
        bool& FStop;
        std::vector<std::jthread>& FPool;
        ~TStop() {
            {
                std::lock_guard lock(FMutex);
                FStop = true;
            }
            FRoom.notify_all();
            FPool.clear();
        }
    } stopper{mutex, room, stop, pool};

    const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(jobs, count));
    pool.reserve(threads);
    try {
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {
        if (pool.empty()) throw;  // no thread at all
    }

    const auto interval = std::chrono::milliseconds(std::max(idleMilliseconds, 1));
    for (std::size_t i = 0; i < count; ++i) {
        std::exception_ptr error;
        {
            std::unique_lock lock(mutex);
            while (!ready[i]) {
                if (!idle) {
                    done.wait(lock, [&] { return ready[i] != 0; });
                    break;
                }
                if (done.wait_for(lock, interval, [&] { return ready[i] != 0; })) break;
                lock.unlock();
                idle();
                lock.lock();
            }
            error = std::move(errors[i]);
        }
        if (error) std::rethrow_exception(error);
        const bool go = deliver(i);
        {
            std::lock_guard lock(mutex);
            delivered = i + 1;
        }
        room.notify_all();
        if (!go) return;
    }
}

}  // namespace corvalen
