// The crew of worker threads: a Run called by one of a Run's tasks, as the walk's passes are
// when the walk and its helpers share one Run.
#include "base/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace {

TEST(Workers, ARunCalledByATaskDoesItsTasksOnThatThread) {
    lcs::Workers workers(4);
    if (workers.count() < 2) {
        GTEST_SKIP() << "no worker thread could start";
    }
    constexpr std::size_t kOuter = 3;
    constexpr std::size_t kInner = 5;
    std::vector<std::atomic<std::size_t>> done(kOuter * kInner);
    std::atomic<std::size_t> on_other_threads{0};
    auto outer = [&](std::size_t task) {
        const std::thread::id caller = std::this_thread::get_id();
        auto inner = [&](std::size_t part) {
            if (std::this_thread::get_id() != caller) {
                on_other_threads.fetch_add(1);
            }
            done[task * kInner + part].fetch_add(1);
        };
        workers.Run(kInner, inner);
    };
    workers.Run(kOuter, outer);
    for (const auto& count : done) {
        EXPECT_EQ(count.load(), 1U);
    }
    EXPECT_EQ(on_other_threads.load(), 0U);
    // The crew takes Runs of its own again afterwards.
    std::atomic<std::size_t> later{0};
    auto count = [&](std::size_t) { later.fetch_add(1); };
    workers.Run(kInner, count);
    EXPECT_EQ(later.load(), kInner);
}

} // namespace
