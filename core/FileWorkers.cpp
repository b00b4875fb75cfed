/*
 * Runs numbered items of work on several threads while keeping their estimated memory within a
 * share of what the machine has available. A cost function gives each item's estimate, and a gate
 * makes a worker wait until that fits beside the items already running. One runner returns once
 * the items are worked through and rethrows the error kept; the other hands finished items to the
 * calling thread in index order, with workers only a limited way ahead of it. Each worker owns its
 * TNumerics, so the numerics need no lock.
 */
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

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <filesystem>

#include "TNumerics.h"

namespace corvalen {

std::uint64_t WorkMemoryBudget() {
    std::uint64_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t kb = 0;
        if (fields >> key >> kb && key == "MemAvailable:") {
            available = kb * 1024;
            break;
        }
    }
    // Without a MemAvailable line the free physical pages serve instead. If they give nothing
    // either, the largest value is returned, which in effect sets no limit.
    if (available == 0) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && size > 0) available = std::uint64_t(pages) * std::uint64_t(size);
    }
    if (available == 0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(static_cast<double>(available) * WorkMemoryShare);
}

std::uint64_t FileWorkMemory(std::uint64_t fileBytes, bool binary) {
    // An upper estimate from the size alone: 4 bytes a count in binary, at least a digit and a
    // separator in text. A file of 4000 bytes gives 1001 channels as binary and 2001 as text.
    const std::uint64_t channels = fileBytes / (binary ? 4 : 2) + 1;
    return fileBytes + channels * WorkBytesPerChannel;
}

TWorkCost FileWorkCosts(const std::vector<std::string>& paths, bool binary) {
    // The function returned holds a reference to paths, so the vector must outlive it. A file
    // whose size cannot be read costs 0 instead of throwing here.
    return [&paths, binary](std::size_t i) -> std::uint64_t {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(paths[i], error);
        return error ? 0 : FileWorkMemory(size, binary);
    };
}

namespace {

// The work memory in flight: Enter waits while another item runs and this one's cost would
// take the sum past the budget.
class TMemoryGate {
public:
    explicit TMemoryGate(std::uint64_t budget) : FBudget(budget) {}
    void Enter(std::uint64_t cost) {
        std::unique_lock lock(FMutex);
        // With nothing running any cost may enter, or an item larger than the budget would wait
        // forever. FUsed can then exceed FBudget, so that is tested before the unsigned
        // subtraction. With a budget of 100 and 60 in use, a cost of 40 enters and 41 waits.
        FFreed.wait(lock, [&] { return FRunning == 0 || (FUsed <= FBudget && cost <= FBudget - FUsed); });
        FUsed += cost;
        ++FRunning;
    }
    void Leave(std::uint64_t cost) {
        {
            std::lock_guard lock(FMutex);
            FUsed -= cost;
            --FRunning;
        }
        // Wakes every waiter, because costs differ and a single one woken might still not fit
        // while another would.
        FFreed.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FFreed;
    const std::uint64_t FBudget;
    std::uint64_t FUsed = 0;
    std::size_t FRunning = 0;
};

}  // namespace

void WorkInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, const TIndexWork& work,
                 const TWorkCost& cost) {
    WorkInOrder(count, jobs, fitWidth, work, cost, cost ? WorkMemoryBudget() : 0);
}

void WorkInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, const TIndexWork& work,
                 const TWorkCost& cost, std::uint64_t budget) {
    TMemoryGate gate(budget);
    constexpr std::size_t None = std::numeric_limits<std::size_t>::max();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{None};
    std::mutex errorMutex;
    std::size_t errorIndex = None;
    std::exception_ptr error;

    // Lowers firstFailure to i unless a smaller index is already there; a failed exchange reloads
    // current and the test repeats. Failures at 7 and 3 leave 3 in either order.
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
            // Indices are handed out in ascending order, so items before the lowest failure are
            // still worked on and only later ones are skipped.
            if (i > firstFailure.load()) continue;
            // Stays false when work throws, so an exception stops later items just as a false
            // result does.
            bool ok = false;
            const std::uint64_t need = cost ? cost(i) : 0;
            if (cost) gate.Enter(need);
            try {
                ok = work(i, numerics);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                // Of several exceptions the one with the lowest index is kept, whichever thread
                // finishes first.
                if (i < errorIndex) {
                    errorIndex = i;
                    error = std::current_exception();
                }
            }
            if (cost) gate.Leave(need);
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
    // The pool has gone out of scope and joined its threads, so error is read without the mutex.
    if (error) std::rethrow_exception(error);
}


void WorkAheadInOrder(std::size_t count, unsigned jobs, std::int32_t fitWidth, std::size_t ahead,
                      const TItemWork& work, const TItemDelivery& deliver,
                      const std::function<void()>& idle, int idleMilliseconds,
                      const TWorkCost& cost) {
    if (count == 0) return;
    if (jobs <= 1 && !idle) {
        // One worker and a caller that only waits: the calling thread works on each item and
        // delivers it at once, the order one worker and its caller keep, without a hand-off
        // between threads. The memory gate never holds back the only item in flight.
        TNumerics numerics;
        numerics.FFitWidth = fitWidth;
        for (std::size_t i = 0; i < count; ++i) {
            work(i, numerics);  // its exception is thrown on in place of its delivery
            if (!deliver(i)) return;
        }
        return;
    }
    TMemoryGate gate(cost ? WorkMemoryBudget() : 0);
    std::mutex mutex;
    std::condition_variable done;  // an item is worked on
    std::condition_variable room;  // an item is delivered, or the run stops
    std::size_t next = 0;          // the first item no worker has taken
    std::size_t delivered = 0;     // the items before it are delivered
    bool stop = false;
    std::vector<char> ready(count, 0);
    std::vector<std::exception_ptr> errors(count);
    // At least 1: with 0 no worker could take the first item and the caller would wait for it
    // forever.
    const std::size_t lead = std::max<std::size_t>(ahead, 1);

    const auto worker = [&] {
        TNumerics numerics;
        numerics.FFitWidth = fitWidth;
        std::unique_lock lock(mutex);
        for (;;) {
            // Bounds the finished items waiting for delivery. With a lead of 2 and 3 items
            // delivered, items 3 and 4 may be taken, and 5 waits until item 3 is delivered.
            room.wait(lock, [&] { return stop || next >= count || next < delivered + lead; });
            if (stop || next >= count) return;
            const std::size_t i = next++;
            lock.unlock();
            std::exception_ptr error;
            std::uint64_t need = 0;
            try {
                if (cost) need = cost(i);
            } catch (...) {
                // Kept for the calling thread, since an exception leaving a thread's function
                // would end the program.
                error = std::current_exception();
            }
            if (!error) {
                if (cost) gate.Enter(need);
                try {
                    work(i, numerics);
                } catch (...) {
                    error = std::current_exception();
                }
                // Reached after a failed work too, so its share of the budget is given back.
                if (cost) gate.Leave(need);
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
            // Clearing joins the threads. The mutex is released by then, because a worker needs it
            // to store its result and to see FStop; items already taken are finished first.
            FPool.clear();
        }
    } stopper{mutex, room, stop, pool};

    // At least one worker, as jobs may be 0 here when idle is given.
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
                // idle runs without the mutex, so workers can store results and take new items
                // meanwhile.
                lock.unlock();
                idle();
                lock.lock();
            }
            error = std::move(errors[i]);
        }
        // Thrown at the item's turn, after the items before it were delivered; stopper then ends
        // the workers.
        if (error) std::rethrow_exception(error);
        const bool go = deliver(i);
        {
            std::lock_guard lock(mutex);
            // Moves the window on by one item, so the notification below can release a worker held
            // back by the lead.
            delivered = i + 1;
        }
        room.notify_all();
        if (!go) return;
    }
}

}  // namespace corvalen
