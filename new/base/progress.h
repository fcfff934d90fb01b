// How far a long search has come, counted by the threads that do the work and read by
// whatever shows it to the user. Counting costs one relaxed atomic add per block of rows.
#pragma once

#include <atomic>
#include <cstdint>

namespace lcs {

struct SearchProgress {
    enum class Phase : int { forward_pass, assembling };

    // The phase being worked on, and its units of work done and in all, in the phase's own
    // unit: the forward pass counts row words (rows where one thread sweeps a band),
    // assembling counts rows. Before a phase begins, its total is stored and then the phase;
    // done counts from 0 within it.
    std::atomic<Phase> phase{Phase::forward_pass};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};

    void Begin(Phase next, std::uint64_t units) {
        done.store(0, std::memory_order_relaxed);
        total.store(units, std::memory_order_relaxed);
        phase.store(next, std::memory_order_release);
    }
    void Advance(std::uint64_t units) { done.fetch_add(units, std::memory_order_relaxed); }
};

} // namespace lcs
