// The order in which many files are worked on: ascending, with nothing after the first failure.
#include <gtest/gtest.h>

#include <atomic>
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
}  // namespace corvalen
