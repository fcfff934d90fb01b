// How far a long search has come, counted by the threads that do the work and read by
// whatever shows it to the user. Each pass of the search begins a phase of its own, with its
// own units and total; a count of the starts lets a reader tell a new pass, even one of the
// same phase as the last, from the one before, and read the figures of one start whole.
// Counting costs one relaxed atomic add per block of rows; a reading, a few atomic loads.
#pragma once

#include <atomic>
#include <cstdint>

namespace lcs {

struct SearchProgress {
    // A pass inside a band of diagonals (a try, which may give way to whole rows), the forward
    // pass over whole rows, and assembling the result.
    enum class Phase : int { band_pass, forward_pass, assembling };

    // The phase being worked on, and its units of work done and in all, in the phase's own
    // unit: the forward pass counts row words, a band's pass rows (or row words where the
    // threads share its words), assembling counts rows. done counts from 0 within a start.
    std::atomic<Phase> phase{Phase::forward_pass};
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint32_t> starts{0};

    // Begins a pass: its figures first, then the count of starts that publishes them.
    void Begin(Phase next, std::uint64_t units) {
        phase.store(next, std::memory_order_relaxed);
        total.store(units, std::memory_order_relaxed);
        done.store(0, std::memory_order_relaxed);
        starts.fetch_add(1, std::memory_order_release);
    }
    void Advance(std::uint64_t units) { done.fetch_add(units, std::memory_order_relaxed); }

    // The figures of the latest start, read whole: false if a pass began while they were read.
    struct Figures {
        Phase phase = Phase::forward_pass;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
        std::uint32_t start = 0;
    };
    bool Read(Figures& figures) const {
        figures.start = starts.load(std::memory_order_acquire);
        figures.phase = phase.load(std::memory_order_relaxed);
        figures.total = total.load(std::memory_order_relaxed);
        figures.done = done.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        return starts.load(std::memory_order_relaxed) == figures.start;
    }
};

} // namespace lcs
