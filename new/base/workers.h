// A fixed crew of threads that run one job at a time, all of them at once: the search starts
// them once and hands them a job per pass, so that a pass costs a wake-up, not a thread start.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace lcs {

// Below this many word steps of work one thread does it all: starting and waking workers
// would cost more than they save. Measured on 15 processors, whole runs against one thread:
// two random lines of 9,000 bytes (2^20.3 word steps) take 0.92 of its time, of 6,500 bytes
// (2^19.3) 1.03; a pass of 3 words a row over 10^6 rows (2^21.5) 0.7.
constexpr std::size_t kThreadedWork = std::size_t{1} << 20;

// One round of waiting for another worker. Hand-overs between workers come every few
// microseconds, far sooner than a sleeping thread wakes up, so the first rounds only poll;
// later ones give the processor to any other thread that wants it.
inline void WaitRound(int round) {
    constexpr int kPolls = 1 << 8;
    if (round >= kPolls) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Past this many rounds of waiting, WaitRound does not tell them apart: a count of rounds
// may stop there.
constexpr int kWaitRoundsCounted = 1 << 10;

// Waits in rounds of WaitRound until `done()` holds.
template <class Done> void WaitUntil(Done done) {
    for (int round = 0; !done(); round = std::min(round + 1, kWaitRoundsCounted)) {
        WaitRound(round);
    }
}

// Waits until `value` holds at least `wanted`: some rounds of WaitRound, then asleep.
template <class Count> void AwaitAtLeast(const std::atomic<Count>& value, Count wanted) {
    constexpr int kRounds = (1 << 8) + (1 << 6);
    for (int round = 0; round < kRounds; ++round) {
        if (value.load(std::memory_order_acquire) >= wanted) {
            return;
        }
        WaitRound(round);
    }
    for (Count seen = value.load(std::memory_order_acquire); seen < wanted;
         seen = value.load(std::memory_order_acquire)) {
        value.wait(seen, std::memory_order_acquire);
    }
}

// Runs jobs of independent tasks on a fixed set of threads: each Run publishes its tasks,
// and whichever workers are awake take them one by one, the caller among them. A worker that
// wakes too late finds nothing left and goes back to sleep, so a Run never waits for a
// thread that is not running.
class Workers {
  public:
    // At most this many tasks in one Run.
    static constexpr std::size_t kMaxTasks = (std::size_t{1} << 20) - 1;

    // Starts `count` - 1 threads besides the caller of Run. Fewer start if the system
    // refuses more: count() tells how many there are.
    explicit Workers(unsigned count);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    Workers(Workers&&) = delete;
    Workers& operator=(Workers&&) = delete;

    [[nodiscard]] unsigned count() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Calls job(task) once for every task 0 .. tasks-1, in increasing order of starting, on
    // whichever workers take them; returns when all have returned. A task may wait for one
    // with a smaller number: that one has been taken by a running worker already. What the
    // tasks wrote is then visible to the caller. A task that calls Run does that Run's tasks
    // itself, one after the other.
    template <class Job> void Run(std::size_t tasks, Job& job) {
        RunErased(tasks, &job,
                  [](void* erased, std::size_t task) { (*static_cast<Job*>(erased))(task); });
    }

  private:
    using Call = void (*)(void*, std::size_t);
    void RunErased(std::size_t tasks, void* job, Call call);
    // Takes and does tasks of Run number `run` while there are any.
    void TakeTasks(std::uint64_t run);
    // A worker's loop; `parent` is the processor its starter ran on (-1: unknown).
    void Serve(int parent);

    std::atomic<void*> job_{nullptr};
    std::atomic<Call> call_{nullptr};
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> published_{0}; // the number of the latest Run
    // The Run's number, its task count and its next task, packed so that one exchange takes
    // a task of the right Run or fails.
    std::atomic<std::uint64_t> tickets_{0};
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> running_{false}; // a Run is published and not yet done
    std::vector<std::jthread> threads_;
};

} // namespace lcs
