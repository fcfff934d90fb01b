// The one way helper threads compute, ahead of the walk, what it will need next: the
// checkpoints of the next coarse blocks over whole rows, the next blocks of rows in a band.
//
// The walk posts requests into slots. A request is some tasks and a priority (the walk gives
// the nearest the highest); helpers take the tasks of the open request of highest priority
// one at a time, its last task first. When the walk gets to a request it closes it: it takes
// back the tasks nobody has taken, waits for those taken, and does what is left itself, as it
// would without helpers; or, closing it with CloseHelping, it does the tasks of the other open
// requests while it waits, as a helper would, so that with few helpers the walk computes too
// instead of waiting on them. A slot's ticket word holds the priority and the tasks left, so that a
// helper's take of a task from a request that has been closed, or replaced, fails. A request's
// data (`Request`) is the walk's while its slot is closed and read by the helpers while it is
// open. Costs a cache line or two per slot; a helper that finds nothing polls, then yields.
#pragma once

#include "base/guarded.h"
#include "base/outcome.h"
#include "base/workers.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace lcs {

template <class Request> class WorkAhead {
  public:
    // Room for `slots` slots.
    Outcome Reserve(std::size_t slots, Outcome on_failure) {
        return Guarded(on_failure, [&] { slots_ = std::vector<Slot>(slots); });
    }

    [[nodiscard]] std::size_t Slots() const { return slots_.size(); }
    [[nodiscard]] Request& operator[](std::size_t slot) { return slots_[slot].request; }

    // Opens a request of `tasks` tasks (at most 2^32 - 1) in the closed slot, with a priority
    // above 0 that no other open request has.
    void Post(std::size_t slot, std::uint32_t priority, std::size_t tasks) {
        Slot& its = slots_[slot];
        assert(!its.open && priority != 0);
        its.open = true;
        its.tasks = tasks;
        its.done.store(0, std::memory_order_relaxed);
        its.ticket.store(std::uint64_t{priority} << kTaskBits | tasks, std::memory_order_release);
        posts_.fetch_add(1, std::memory_order_release);
    }

    [[nodiscard]] bool IsOpen(std::size_t slot) const { return slots_[slot].open; }

    // Closes the slot's request, if open, and returns how many of its tasks helpers took (all
    // done now): tasks tasks-1 down to tasks-taken.
    std::size_t Close(std::size_t slot) { return CloseHelping(slot, nullptr); }

    // Close, but while the tasks helpers took are not all done, the caller takes the next task
    // of the open request of highest priority, as a helper would, and does it: `work(slot,
    // task)` (no work: nullptr). Only the caller posts, so once nothing is left to take it
    // only waits.
    template <class Work> std::size_t CloseHelping(std::size_t slot, Work&& work) {
        Slot& its = slots_[slot];
        if (!its.open) {
            return 0;
        }
        its.open = false;
        const std::size_t left = Remaining(its.ticket.exchange(0, std::memory_order_acq_rel));
        const std::size_t taken = its.tasks - left;
        const auto finished = [&] { return its.done.load(std::memory_order_acquire) == taken; };
        if constexpr (!std::is_null_pointer_v<std::remove_cvref_t<Work>>) {
            while (!finished() && TakeOne(work)) {
            }
        }
        WaitUntil(finished);
        return taken;
    }

    // Runs `walk()` as task 0 of one Run of `workers` and `helpers` helpers beside it, each
    // doing `work(helper, slot, task)` for the tasks it takes, until the walk returns; then
    // every request is closed.
    template <class Walk, class Work>
    void Run(Workers& workers, unsigned helpers, Walk&& walk, Work&& work) {
        stop_.store(false, std::memory_order_relaxed);
        auto job = [&](std::size_t task) {
            if (task == 0) {
                walk();
                for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
                    static_cast<void>(Close(slot));
                }
                stop_.store(true, std::memory_order_release);
            } else {
                Serve(static_cast<unsigned>(task - 1), work);
            }
        };
        workers.Run(1 + helpers, job);
    }

  private:
    static constexpr unsigned kTaskBits = 32;
    static std::size_t Remaining(std::uint64_t ticket) {
        return static_cast<std::size_t>(ticket & ((std::uint64_t{1} << kTaskBits) - 1));
    }

    // A helper's loop, until the walk is over: the next task of the open request of highest
    // priority.
    // A helper that finds nothing to take waits for the next post, reading one counter, not
    // every slot.
    template <class Work> void Serve(unsigned helper, Work& work) {
        const auto task = [&](std::size_t slot, std::size_t t) { work(helper, slot, t); };
        for (std::uint64_t seen = posts_.load(std::memory_order_acquire);;) {
            if (TakeOne(task)) {
                continue;
            }
            WaitUntil([&] {
                return posts_.load(std::memory_order_acquire) != seen ||
                       stop_.load(std::memory_order_acquire);
            });
            if (posts_.load(std::memory_order_acquire) == seen) {
                return; // stopped
            }
            seen = posts_.load(std::memory_order_acquire);
        }
    }

    // Takes the next task of the open request of highest priority and does it, `work(slot,
    // task)`; false if no open request has a task left.
    template <class Work> bool TakeOne(Work& work) {
        for (;;) {
            std::size_t slot = 0;
            std::uint64_t ticket = 0;
            for (std::size_t s = 0; s < slots_.size(); ++s) {
                const std::uint64_t its = slots_[s].ticket.load(std::memory_order_acquire);
                if (Remaining(its) != 0 && its > ticket) {
                    slot = s;
                    ticket = its;
                }
            }
            if (ticket == 0) {
                return false;
            }
            Slot& its = slots_[slot];
            if (its.ticket.compare_exchange_weak(ticket, ticket - 1, std::memory_order_acq_rel)) {
                work(slot, Remaining(ticket) - 1);
                its.done.fetch_add(1, std::memory_order_acq_rel);
                return true;
            }
        }
    }

    // On cache lines of its own.
    struct alignas(64) Slot {
        Request request;
        bool open = false; // the walk's own
        std::size_t tasks = 0;
        std::atomic<std::uint64_t> ticket{0};
        std::atomic<std::size_t> done{0}; // tasks of the open request done
    };
    std::vector<Slot> slots_;
    std::atomic<std::uint64_t> posts_{0}; // requests posted so far
    std::atomic<bool> stop_{false};
};

} // namespace lcs
