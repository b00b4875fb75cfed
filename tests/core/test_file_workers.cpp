// The order in which many files are worked on: ascending, with nothing after the first failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/FileWorkers.h"
#include "core/TNumerics.h"

namespace corvalen {
namespace {

TEST(FileWorkers, EveryIndexBelowTheFirstFailureIsDoneAndNoneIsDoneTwice) {
    for (const unsigned jobs : {1u, 2u, 8u}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        constexpr std::size_t count = 300, failing = 97;
        std::vector<std::atomic<int>> calls(count);
        std::mutex mutex;
        std::vector<std::thread::id> threads;
        WorkInOrder(count, jobs, 30, [&](std::size_t i, TNumerics& numerics) {
            EXPECT_EQ(numerics.FFitWidth, 30);
            ++calls[i];
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
            return i != failing && i != failing + 50;
        });
        for (std::size_t i = 0; i <= failing; ++i) EXPECT_EQ(calls[i], 1) << i;
        std::size_t after = 0;
        for (std::size_t i = failing + 1; i < count; ++i) {
            EXPECT_LE(calls[i], 1) << i;
            after += static_cast<std::size_t>(calls[i].load());
        }
        if (jobs == 1) {
            // One job: the calling thread alone, stopping right at the failure.
            EXPECT_EQ(after, 0u);
            for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
        }
    }
}

TEST(FileWorkers, TheExceptionOfTheLowestIndexIsThrownOn) {
    for (const unsigned jobs : {1u, 4u}) {
        try {
            WorkInOrder(50, jobs, 60, [&](std::size_t i, TNumerics&) -> bool {
                if (i == 12 || i == 13 || i == 40) throw std::runtime_error(std::to_string(i));
                return true;
            });
            ADD_FAILURE() << "nothing thrown with " << jobs << " jobs";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "12");
        }
    }
}

}  // namespace
// The work memory in flight stays within the budget, whatever the jobs: an item runs only when
// the costs of those running and its own fit, and one over the budget runs alone; every item is
// still worked on, in order of taking.
TEST(FileWorkers, WorkMemoryInFlightStaysWithinTheBudget) {
    struct TCase {
        std::uint64_t budget;
        std::uint64_t cost;  // of every item but item 5
        std::uint64_t cost5;
        std::uint64_t most;  // the most the running items may hold
    } cases[] = {{25, 10, 10, 20}, {25, 10, 40, 40}, {100, 10, 10, 80}};
    for (const TCase& c : cases) {
        std::mutex mutex;
        std::uint64_t held = 0, peak = 0;
        std::size_t runningWith5 = 0;
        bool fiveRuns = false;
        std::vector<int> done(24, 0);
        const auto cost = [&](std::size_t i) { return i == 5 ? c.cost5 : c.cost; };
        WorkInOrder(done.size(), 8, FitWidth, [&](std::size_t i, TNumerics&) {
            {
                std::lock_guard lock(mutex);
                held += cost(i);
                peak = std::max(peak, held);
                if (i == 5) fiveRuns = true;
                if (fiveRuns && i != 5) ++runningWith5;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(mutex);
            held -= cost(i);
            if (i == 5) fiveRuns = false;
            ++done[i];
            return true;
        }, cost, c.budget);
        EXPECT_LE(peak, c.most) << c.budget << " " << c.cost5;
        if (c.cost5 > c.budget) {
            EXPECT_EQ(runningWith5, 0u);
        }
        for (int d : done) EXPECT_EQ(d, 1);
    }
    EXPECT_GT(WorkMemoryBudget(), 0u);
    EXPECT_EQ(FileWorkMemory(2000, false), 2000 + 1001 * WorkBytesPerChannel);
    EXPECT_EQ(FileWorkMemory(4000, true), 4000 + 1001 * WorkBytesPerChannel);
}

}  // namespace corvalen
