// Items worked on by several threads and delivered on the calling one in their order.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/FileWorkers.h"
#include "core/TNumerics.h"

using namespace corvalen;

namespace {

// Deliveries come in order, each after its work, never more than `ahead` items ahead; every
// worker has its own work object of the given width; idle runs while the caller waits.
TEST(WorkAheadInOrder, DeliversInOrderWithABoundedLead) {
    for (unsigned jobs : {1u, 3u, 8u}) {
        constexpr std::size_t count = 200, ahead = 5;
        std::vector<std::atomic<int>> worked(count);
        std::atomic<std::size_t> delivered{0}, maxLead{0};
        std::atomic<int> widthsWrong{0};
        std::vector<std::size_t> order;
        int idles = 0;
        WorkAheadInOrder(
            count, jobs, 24, ahead,
            [&](std::size_t i, TNumerics& numerics) {
                widthsWrong += numerics.FFitWidth != 24;
                const std::size_t lead = i - std::min(i, delivered.load());
                for (std::size_t m = maxLead; lead > m && !maxLead.compare_exchange_weak(m, lead);) {
                }
                if (i % 17 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
                worked[i] = 1;
            },
            [&](std::size_t i) {
                EXPECT_EQ(worked[i].load(), 1);
                order.push_back(i);
                delivered = i + 1;
                return true;
            },
            [&] { ++idles; }, 1);
        ASSERT_EQ(order.size(), count);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(order[i], i);
        EXPECT_LT(maxLead.load(), ahead) << jobs;
        EXPECT_EQ(widthsWrong.load(), 0);
        EXPECT_GT(idles, 0) << jobs;
    }
}

// A false delivery or an error stops the run: nothing after it is delivered, nothing beyond
// the lead is worked on, and an error of work comes out at its item's turn; alike for one job,
// whose items are worked on by the calling thread.
TEST(WorkAheadInOrder, StopsAtTheFirstRefusalOrError) {
    for (unsigned jobs : {1u, 4u}) {
        std::atomic<std::size_t> highest{0};
        std::vector<std::size_t> order;
        WorkAheadInOrder(
            1000, jobs, FitWidth, 8, [&](std::size_t i, TNumerics&) {
                for (std::size_t h = highest; i > h && !highest.compare_exchange_weak(h, i);) {
                }
            },
            [&](std::size_t i) {
                order.push_back(i);
                return i != 10;
            });
        EXPECT_EQ(order.size(), 11u) << jobs;
        EXPECT_LT(highest.load(), 10u + 8u + 1u) << jobs;

        order.clear();
        EXPECT_THROW(WorkAheadInOrder(
                         50, jobs, FitWidth, 4,
                         [&](std::size_t i, TNumerics&) {
                             if (i == 7 || i == 30) throw std::runtime_error(std::to_string(i));
                         },
                         [&](std::size_t i) {
                             order.push_back(i);
                             return true;
                         }),
                     std::runtime_error);
        EXPECT_EQ(order.size(), 7u) << jobs;
        try {
            WorkAheadInOrder(
                50, jobs, FitWidth, 4,
                [&](std::size_t i, TNumerics&) {
                    if (i == 7 || i == 5) throw std::runtime_error(std::to_string(i));
                },
                [&](std::size_t) { return true; });
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "5") << jobs;
        }
        // A delivery that throws stops the run the same way.
        EXPECT_THROW(WorkAheadInOrder(
                         50, jobs, FitWidth, 4, [](std::size_t, TNumerics&) {},
                         [](std::size_t i) -> bool {
                             if (i == 3) throw std::runtime_error("delivery");
                             return true;
                         }),
                     std::runtime_error);
    }
    // One job without idle calls hands nothing to another thread: each item is worked on, then
    // delivered, on the calling thread.
    const auto caller = std::this_thread::get_id();
    std::vector<std::size_t> steps;
    WorkAheadInOrder(
        5, 1, FitWidth, 5,
        [&](std::size_t i, TNumerics&) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            steps.push_back(2 * i);
        },
        [&](std::size_t i) {
            steps.push_back(2 * i + 1);
            return true;
        });
    EXPECT_EQ(steps, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
