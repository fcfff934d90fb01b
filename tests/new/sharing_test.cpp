// How the threads share the search's work: the crew of workers (a Run called by a task of a
// Run, as the walk's passes are when the walk and its helpers share one Run), the one strip
// wavefront in both its orders, and the one way helpers work ahead of the walk. Built with
// ThreadSanitizer too (the tsan workflow), where a race between the hand-overs would show.
#include "base/progress.h"
#include "base/workers.h"
#include "rows/strip_wavefront.h"
#include "search/find_key.h"
#include "search/search_threads.h"
#include "search/work_ahead.h"

#include "lines.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using lcs::Word;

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

// A wavefront's sweep that checks the hand-overs: each batch of each strip is done once,
// after the strip below did it, and reads the carry words the strip below wrote for it.
class CheckedSweep : public lcs::StripSweep {
  public:
    CheckedSweep(const lcs::StripWavefront& wavefront, std::size_t batches)
        : wavefront_(wavefront), done_(wavefront.Strips() * batches), batches_(batches) {}

    void Take(std::size_t strip, std::size_t /*worker*/) override {
        taken_[strip % 2].fetch_add(1);
    }

    std::size_t Batch(std::size_t strip, std::size_t batch, std::size_t /*worker*/) override {
        if (strip > 0 && batch < wavefront_.RangeOf(strip - 1).end &&
            batch >= wavefront_.RangeOf(strip - 1).first) {
            if (done_[(strip - 1) * batches_ + batch].load(std::memory_order_acquire) != 1) {
                out_of_order_.fetch_add(1);
            }
            const lcs::CarryBits in = wavefront_.Into(strip, batch);
            const std::size_t words = wavefront_.batch_rows() / lcs::kWordBits;
            for (std::size_t w = 0; w < words; ++w) {
                const std::size_t word = batch * words + w;
                if (in.bits[word - in.base / lcs::kWordBits] != Mark(strip - 1, word)) {
                    wrong_carries_.fetch_add(1);
                }
            }
        }
        if (const lcs::CarryBits out = wavefront_.OutOf(strip); out.bits != nullptr) {
            const std::size_t words = wavefront_.batch_rows() / lcs::kWordBits;
            for (std::size_t w = 0; w < words; ++w) {
                const std::size_t word = batch * words + w;
                out.bits[word - out.base / lcs::kWordBits] = Mark(strip, word);
            }
        }
        done_[strip * batches_ + batch].fetch_add(1, std::memory_order_acq_rel);
        return 1;
    }

    [[nodiscard]] std::size_t Done(std::size_t strip, std::size_t batch) const {
        return done_[strip * batches_ + batch].load();
    }
    [[nodiscard]] std::size_t out_of_order() const { return out_of_order_.load(); }
    [[nodiscard]] std::size_t wrong_carries() const { return wrong_carries_.load(); }
    [[nodiscard]] std::size_t taken() const { return taken_[0].load() + taken_[1].load(); }

  private:
    static Word Mark(std::size_t strip, std::size_t word) { return strip * 1'000'003 + word + 1; }

    const lcs::StripWavefront& wavefront_;
    std::vector<std::atomic<std::size_t>> done_;
    std::size_t batches_;
    std::atomic<std::size_t> out_of_order_{0};
    std::atomic<std::size_t> wrong_carries_{0};
    std::array<std::atomic<std::size_t>, 2> taken_{};
};

struct Wavefront {
    lcs::StripWavefront::Order order;
    unsigned threads;
    bool climbing;                 // strips with ranges of batches that climb, as a band's do
    std::size_t first_stretch = 0; // the batches of a first Run, the others after it (0: one)
};
void PrintTo(const Wavefront& way, std::ostream* out) {
    *out << (way.order == lcs::StripWavefront::Order::strip_by_strip ? "strip by strip"
                                                                     : "furthest behind")
         << ", " << way.threads << " threads" << (way.climbing ? ", climbing" : "");
    if (way.first_stretch != 0) {
        *out << ", a first Run of " << way.first_stretch << " batches";
    }
}

class StripWavefronts : public testing::TestWithParam<Wavefront> {};

TEST_P(StripWavefronts, DoEachBatchOnceAfterTheStripBelowAndHandItsCarriesOn) {
    const Wavefront& way = GetParam();
    constexpr std::size_t kStrips = 23;
    constexpr std::size_t kBatches = 40;
    lcs::StripWavefront wavefront(way.order, 2 * lcs::kWordBits);
    const auto range = [&](std::size_t strip) {
        if (!way.climbing) {
            return lcs::StripWavefront::Range{0, kBatches};
        }
        // Each strip's work starts a batch or two after the one below's and ends later too;
        // one strip has none.
        const std::size_t first = strip * 3 / 2;
        return strip == 11 ? lcs::StripWavefront::Range{first, first}
                           : lcs::StripWavefront::Range{first, std::min(kBatches, first + 9)};
    };
    ASSERT_EQ(wavefront.Reserve(kStrips, range), lcs::Outcome::ok);
    lcs::Workers workers(way.threads);
    CheckedSweep sweep(wavefront, kBatches);
    lcs::SearchProgress progress;
    if (way.first_stretch != 0) {
        wavefront.Run(&workers, way.threads, sweep, progress, way.first_stretch);
        for (std::size_t strip = 0; strip < kStrips; ++strip) {
            for (std::size_t batch = 0; batch < kBatches; ++batch) {
                ASSERT_EQ(sweep.Done(strip, batch), batch < way.first_stretch &&
                                                            batch >= range(strip).first &&
                                                            batch < range(strip).end
                                                        ? 1U
                                                        : 0U)
                    << "after the first Run: strip " << strip << ", batch " << batch;
            }
        }
    }
    wavefront.Run(&workers, way.threads, sweep, progress);
    std::size_t batches = 0;
    for (std::size_t strip = 0; strip < kStrips; ++strip) {
        for (std::size_t batch = 0; batch < kBatches; ++batch) {
            const bool has_work = batch >= range(strip).first && batch < range(strip).end;
            EXPECT_EQ(sweep.Done(strip, batch), has_work ? 1U : 0U)
                << "strip " << strip << ", batch " << batch;
            batches += has_work ? 1 : 0;
        }
    }
    EXPECT_EQ(sweep.out_of_order(), 0U);
    EXPECT_EQ(sweep.wrong_carries(), 0U);
    EXPECT_EQ(progress.done.load(), batches);
    if (way.order == lcs::StripWavefront::Order::strip_by_strip && way.first_stretch == 0) {
        EXPECT_EQ(sweep.taken(), way.climbing ? kStrips - 1 : kStrips);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StripWavefronts,
    testing::Values(Wavefront{lcs::StripWavefront::Order::strip_by_strip, 1, true},
                    Wavefront{lcs::StripWavefront::Order::strip_by_strip, 4, true},
                    Wavefront{lcs::StripWavefront::Order::strip_by_strip, 9, false},
                    Wavefront{lcs::StripWavefront::Order::furthest_behind, 1, false},
                    Wavefront{lcs::StripWavefront::Order::furthest_behind, 5, false},
                    Wavefront{lcs::StripWavefront::Order::furthest_behind, 32, true},
                    Wavefront{lcs::StripWavefront::Order::strip_by_strip, 4, true, 17},
                    Wavefront{lcs::StripWavefront::Order::furthest_behind, 5, false, 9}));

// A request's data: the tasks done, each counted by whoever did it.
struct Counts {
    std::vector<std::atomic<std::size_t>>* done = nullptr;
    std::size_t first = 0; // its tasks count into done[first + task]
};

TEST(WorkAhead, EveryTaskIsDoneOnceByAHelperOrByTheWalk) {
    // The walk posts requests of up to five tasks into four slots, a few ahead, and closes each
    // in turn, doing itself what no helper took; some requests are replaced before the walk
    // gets to them, as the blocks the walk passes over are. Closing with help, it also does
    // tasks of the requests ahead while a helper finishes one of the request it closes.
    constexpr std::size_t kRequests = 400;
    constexpr std::size_t kSlots = 4;
    constexpr std::size_t kMostTasks = 5;
    for (const auto& [helpers, helping] :
         {std::pair{1U, false}, std::pair{3U, false}, std::pair{12U, false}, std::pair{1U, true},
          std::pair{3U, true}}) {
        SCOPED_TRACE(testing::Message() << helpers << " helpers" << (helping ? ", helping" : ""));
        lcs::Workers workers(helpers + 1);
        lcs::WorkAhead<Counts> ahead;
        ASSERT_EQ(ahead.Reserve(kSlots, lcs::Outcome::no_memory_checkpoints), lcs::Outcome::ok);
        std::vector<std::atomic<std::size_t>> done(kRequests * kMostTasks);
        std::vector<std::size_t> tasks(kRequests);
        std::mt19937 random(helpers);
        for (std::size_t& count : tasks) {
            count = 1 + random() % kMostTasks;
        }
        std::atomic<std::size_t> by_helpers{0};
        // With one helper, its first task waits for the walk to do one ahead, so that the walk
        // closes a request whose task is still being done.
        const bool hold_first = helping && helpers == 1;
        std::atomic<bool> helper_started{false};
        std::atomic<std::size_t> by_walk_ahead{0};
        std::size_t dropped = 0;
        const auto post = [&](std::size_t request) {
            const std::size_t slot = request % kSlots;
            static_cast<void>(ahead.Close(slot));
            ahead[slot] = {&done, request * kMostTasks};
            ahead.Post(slot, static_cast<std::uint32_t>(kRequests - request), tasks[request]);
        };
        const auto walk = [&] {
            for (std::size_t request = 0; request < kSlots - 1; ++request) {
                post(request);
            }
            for (std::size_t request = 0; request < kRequests; ++request) {
                if (request + kSlots - 1 < kRequests) {
                    post(request + kSlots - 1);
                }
                const std::size_t slot = request % kSlots;
                if (request % 37 == 5) {
                    ++dropped; // passed over: its slot's request is left to be replaced
                    continue;
                }
                if (request == 0 && workers.count() > 1) {
                    // Gives the helpers, which may still be waking, time to take a task.
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                    while ((hold_first ? !helper_started.load() : by_helpers.load() == 0) &&
                           std::chrono::steady_clock::now() < until) {
                        std::this_thread::yield();
                    }
                }
                // A helping walk's own tasks of the requests ahead count as a helper's do.
                const std::size_t taken =
                    helping
                        ? ahead.CloseHelping(slot,
                                             [&](std::size_t other, std::size_t task) {
                                                 const Counts& counts = ahead[other];
                                                 (*counts.done)[counts.first + task].fetch_add(1);
                                                 ++by_walk_ahead;
                                             })
                        : ahead.Close(slot);
                // The helpers take a request's last tasks first: the walk does the others.
                for (std::size_t task = 0; task + taken < tasks[request]; ++task) {
                    done[request * kMostTasks + task].fetch_add(1);
                }
            }
        };
        ahead.Run(workers, helpers, walk, [&](unsigned, std::size_t slot, std::size_t task) {
            if (hold_first && !helper_started.exchange(true)) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (by_walk_ahead.load() == 0 && std::chrono::steady_clock::now() < until) {
                    std::this_thread::yield();
                }
            }
            const Counts& counts = ahead[slot];
            (*counts.done)[counts.first + task].fetch_add(1);
            by_helpers.fetch_add(1);
        });
        for (std::size_t request = 0; request < kRequests; ++request) {
            if (request % 37 == 5) {
                continue;
            }
            for (std::size_t task = 0; task < kMostTasks; ++task) {
                EXPECT_EQ(done[request * kMostTasks + task].load(), task < tasks[request] ? 1U : 0U)
                    << "request " << request << ", task " << task;
            }
        }
        EXPECT_GT(dropped, 0U);
        if (workers.count() > 1) {
            EXPECT_GT(by_helpers.load(), 0U);
            if (hold_first) {
                EXPECT_GT(by_walk_ahead.load(), 0U);
            }
        }
    }
}

TEST(Workers, ACrewConfinedToOneProcessorDoesEveryTask) {
    // Every worker then starts on the processor of the thread that started it, and sleeps
    // once before it serves; the Runs still get all their tasks done, once each.
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    {
        lcs::Workers workers(4);
        for (const std::size_t tasks : {2U, 7U, 100U}) {
            std::vector<std::atomic<std::size_t>> done(tasks);
            auto count = [&](std::size_t task) { done[task].fetch_add(1); };
            workers.Run(tasks, count);
            for (const auto& each : done) {
                EXPECT_EQ(each.load(), 1U) << tasks << " tasks";
            }
        }
    }
    EXPECT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

// Searches that go through every way of sharing: whole rows on the furthest-behind wavefront
// with helpers rebuilding checkpoints ahead of the walk, a band swept in segments, a band
// shared strip by strip, and the band's walk with helpers recomputing its blocks.
using test_lines::Edited;

// How many threads a search takes, and the one crew the searches of a run share: started for
// the first that wants threads, kept for those that want as many or fewer, started again for
// one that wants more.
TEST(SearchThreads, ThreadsFollowTheWorkAndTheCrewIsStartedAgainOnlyToGrow) {
    EXPECT_EQ(lcs::ThreadsFor(lcs::kThreadedWork - 1, {.processors = 8}), 1U);
    EXPECT_EQ(lcs::ThreadsFor(lcs::kThreadedWork, {.processors = 8}), 8U);
    EXPECT_EQ(lcs::ThreadsFor(1, {.threads = 3, .processors = 8}), 3U);
    EXPECT_EQ(lcs::ThreadsFor(1, {.threads = 1000}), lcs::kMaxWorkers);
    EXPECT_GE(lcs::ThreadsFor(lcs::kThreadedWork, {}), 1U);

    lcs::SearchThreads threads;
    lcs::Workers* crew = nullptr;
    ASSERT_EQ(threads.Crew(1, crew), lcs::Outcome::ok);
    EXPECT_EQ(crew, nullptr);
    ASSERT_EQ(threads.Crew(3, crew), lcs::Outcome::ok);
    ASSERT_NE(crew, nullptr);
    EXPECT_EQ(crew->count(), 3U);
    const lcs::Workers* first = crew;
    ASSERT_EQ(threads.Crew(2, crew), lcs::Outcome::ok);
    EXPECT_EQ(crew, first);
    ASSERT_EQ(threads.Crew(5, crew), lcs::Outcome::ok);
    ASSERT_NE(crew, nullptr);
    EXPECT_EQ(crew->count(), 5U);
}

TEST(ThreadedSearches, GiveTheKeyOfOneThread) {
    std::mt19937 random(61);
    using Band = lcs::SearchOptions::Band;
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    const std::string near = test_lines::RandomLine(random, 70'000, "ACGT");
    // Long enough for more segments than two or three threads.
    const std::string longer = test_lines::RandomLine(random, 300'000, "ACGT");
    const std::string text = test_lines::RandomLine(random, 30'000, kLetters);
    struct Case {
        const char* name;
        std::string S1;
        std::string S2;
        lcs::SearchOptions options;
    };
    for (const Case& search :
         {Case{"whole rows, two levels",
               test_lines::RandomLine(random, 3'000, "ACGT"),
               test_lines::RandomLine(random, 2'500, "ACGT"),
               {.block_rows = 16, .strip_words = 2, .band = Band::never}},
          Case{"whole rows, three levels",
               test_lines::RandomLine(random, 3'000, "ACGT"),
               test_lines::RandomLine(random, 2'500, "ACGT"),
               {.block_rows = 8, .levels = 3, .strip_words = 2, .band = Band::never}},
          Case{
              "a band in segments", near, Edited(random, near, 60, "ACGT"), {.band = Band::always}},
          Case{"a band in more segments than threads",
               longer,
               Edited(random, longer, 100, "ACGT"),
               {.band = Band::always}},
          Case{"a band in strips",
               text,
               Edited(random, text, 3'000, kLetters),
               {.strip_words = 8, .band = Band::always}}}) {
        std::string alone;
        lcs::SearchOptions one = search.options;
        one.threads = 1;
        ASSERT_EQ(lcs::FindKey(search.S1, search.S2, alone, one), lcs::Outcome::ok);
        for (const unsigned threads : {2U, 3U, 8U}) {
            lcs::SearchOptions many = search.options;
            many.threads = threads;
            std::string key;
            ASSERT_EQ(lcs::FindKey(search.S1, search.S2, key, many), lcs::Outcome::ok);
            EXPECT_EQ(key, alone) << search.name << ", " << threads << " threads";
        }
    }
}

} // namespace
