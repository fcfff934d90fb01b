// The crew of worker threads. A job is published by bumping a generation counter that the
// idle threads wait on; each thread counts itself in when done, and the caller, which works
// as worker 0 meanwhile, waits for the count to reach the number of threads.

#include "base/workers.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>

namespace lcs {

namespace {

// The ticket word: the Run's number (low 24 bits of it), its task count, its next task.
constexpr unsigned kTaskBits = 20;
constexpr std::uint64_t kTaskMask = (std::uint64_t{1} << kTaskBits) - 1;
constexpr std::uint64_t kRunMask = (std::uint64_t{1} << (64 - 2 * kTaskBits)) - 1;

constexpr std::uint64_t Tickets(std::uint64_t run, std::size_t tasks) {
    return ((run & kRunMask) << (2 * kTaskBits)) | (std::uint64_t{tasks} << kTaskBits);
}
constexpr std::uint64_t RunOf(std::uint64_t tickets) {
    return tickets >> (2 * kTaskBits);
}
constexpr std::size_t TasksOf(std::uint64_t tickets) {
    return static_cast<std::size_t>((tickets >> kTaskBits) & kTaskMask);
}
constexpr std::size_t NextOf(std::uint64_t tickets) {
    return static_cast<std::size_t>(tickets & kTaskMask);
}
static_assert(Workers::kMaxTasks == kTaskMask);

} // namespace

Workers::Workers(unsigned count) {
    try {
        threads_.reserve(count > 0 ? count - 1 : 0);
        const int parent = sched_getcpu();
        for (unsigned worker = 1; worker < count; ++worker) {
            threads_.emplace_back([this, parent] { Serve(parent); });
        }
    } catch (const std::system_error&) {
        // The threads that did start are enough: the work is shared among those there are.
    } catch (const std::bad_alloc&) {
    }
}

Workers::~Workers() {
    stopping_.store(true, std::memory_order_relaxed);
    published_.fetch_add(1, std::memory_order_release);
    published_.notify_all();
    // The threads are joined as threads_ is destroyed.
}

void Workers::TakeTasks(std::uint64_t run) {
    std::uint64_t tickets = tickets_.load(std::memory_order_acquire);
    for (;;) {
        if (RunOf(tickets) != (run & kRunMask) || NextOf(tickets) >= TasksOf(tickets)) {
            return;
        }
        if (!tickets_.compare_exchange_weak(tickets, tickets + 1, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
            continue;
        }
        // Taking a ticket of this Run makes its job visible, and the job stays until the
        // task is counted done.
        call_.load(std::memory_order_relaxed)(job_.load(std::memory_order_relaxed),
                                              NextOf(tickets));
        if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == TasksOf(tickets)) {
            done_.notify_one();
        }
        tickets = tickets_.load(std::memory_order_acquire);
    }
}

void Workers::RunErased(std::size_t tasks, void* job, Call call) {
    // A lone task is not worth waking anyone for, and a Run called by a task of a Run cannot
    // be published while that one is.
    if (threads_.empty() || tasks <= 1 || running_.load(std::memory_order_acquire)) {
        for (std::size_t task = 0; task < tasks; ++task) {
            call(job, task);
        }
        return;
    }
    running_.store(true, std::memory_order_relaxed);
    job_.store(job, std::memory_order_relaxed);
    call_.store(call, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    // Only the caller publishes a Run, so the latest one is known without waiting.
    const std::uint64_t run = published_.load(std::memory_order_relaxed) + 1;
    tickets_.store(Tickets(run, tasks), std::memory_order_release);
    published_.store(run, std::memory_order_release);
    published_.notify_all();
    TakeTasks(run);
    AwaitAtLeast(done_, tasks);
    running_.store(false, std::memory_order_relaxed);
}

void Workers::Serve(int parent) {
    // A new thread may start on the processor of the thread that started it, and two busy
    // threads can stay there together for a while as another processor idles; the system
    // places a thread anew when it wakes, so a worker that finds itself there sleeps once. On
    // two processors of a 15-core host (taskset -c 5,6), lines of 10^6 bytes with 1,000 edits
    // took 0.67 of the time, where the worker had shared the main thread's processor for
    // 25 ms.
    if (parent >= 0 && sched_getcpu() == parent) {
        std::this_thread::sleep_for(std::chrono::microseconds(1));
    }
    for (std::uint64_t seen = 0;;) {
        AwaitAtLeast(published_, seen + 1);
        seen = published_.load(std::memory_order_acquire);
        if (stopping_.load(std::memory_order_relaxed)) {
            return;
        }
        TakeTasks(seen);
    }
}

} // namespace lcs
