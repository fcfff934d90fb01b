// The one strip wavefront: how every parallel pass over rows shares its work, forward over
// whole rows or along a band.
//
// A row's words are cut into strips. Within a step, a strip needs from the strip below it one
// carry bit only, so the strips are swept as a wavefront: a strip does a batch of rows once the
// strip below has done that batch, and keeps its carries out for the strip above, one bit per
// row and boundary, written a word of rows at a time. Each strip has a range of batches it has
// work in (all of them over whole rows; those in which the band crosses it, for a band); its
// count of batches done stands on a cache line of its own. The workers take strips in one of
// two orders:
//   - strip by strip: a worker takes the next strip nobody has taken and does all its batches,
//     waiting on the strip below; so one worker alone does them all in turn, and the work a
//     strip needs before its batches (the band's masks for its words) is done once;
//   - furthest behind: each worker sees first to a run of strips of its own, taking the ready
//     one that is furthest behind for a few batches, and helps with the others when none of
//     its own is ready; so a worker that the system holds up delays only the strips above the
//     one it is at.
//
// Cost: the sweeps themselves, plus for each batch a wait on one counter and a store; memory,
// a cache line per strip and one carry bit per row of each boundary's range of batches.
#pragma once

#include "base/guarded.h"
#include "base/outcome.h"
#include "base/progress.h"
#include "base/workers.h"
#include "rows/carries.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace lcs {

// What a wavefront's workers do with a strip.
class StripSweep {
  public:
    StripSweep() = default;
    StripSweep(const StripSweep&) = delete;
    StripSweep& operator=(const StripSweep&) = delete;
    StripSweep(StripSweep&&) = delete;
    StripSweep& operator=(StripSweep&&) = delete;
    virtual ~StripSweep() = default;

    // Called before a worker does the batches of a strip it takes whole (strip by strip).
    virtual void Take(std::size_t /*strip*/, std::size_t /*worker*/) {}
    // Sweeps batch `batch` of strip `strip`; returns the units of progress it did.
    virtual std::size_t Batch(std::size_t strip, std::size_t batch, std::size_t worker) = 0;
};

class StripWavefront {
  public:
    enum class Order { strip_by_strip, furthest_behind };
    // The batches a strip has work in: first .. end-1.
    struct Range {
        std::size_t first = 0;
        std::size_t end = 0;
    };

    StripWavefront(Order order, std::size_t batch_rows) : order_(order), batch_rows_(batch_rows) {}

    // Room for the states of `strips` strips, strip s with the range of batches range_of(s)
    // (called for s = 0, 1, ... in turn), and for the carries between them.
    template <class RangeOf> Outcome Reserve(std::size_t strips, RangeOf&& range_of) {
        if (const Outcome made =
                Guarded(Outcome::no_memory_checkpoints, [&] { ranges_.resize(strips); });
            made != Outcome::ok) {
            return made;
        }
        for (std::size_t s = 0; s < strips; ++s) {
            ranges_[s] = range_of(s);
        }
        return ReserveForRanges();
    }

    [[nodiscard]] std::size_t batch_rows() const { return batch_rows_; }
    [[nodiscard]] std::size_t Strips() const { return ranges_.size(); }
    [[nodiscard]] const Range& RangeOf(std::size_t strip) const { return ranges_[strip]; }

    // The carries into strip `strip` in batch `batch`, out of the strip below (none for the
    // lowest, or where the strip below has no work in that batch).
    [[nodiscard]] CarryBits Into(std::size_t strip, std::size_t batch) const;
    // Where the carries out of strip `strip` go (none for the highest).
    [[nodiscard]] CarryBits OutOf(std::size_t strip) const;

    // Sweeps the batches of every strip not yet done below `end_batch` (all of them by
    // default) with `threads` workers of `workers` (none: on the caller alone), counting what
    // is done into `progress`; returns when they are done. A later Run goes on from there.
    void Run(Workers* workers, unsigned threads, StripSweep& sweep, SearchProgress& progress,
             std::size_t end_batch = ~std::size_t{0});

  private:
    // A strip's batches done (all of them past its range), and whether a worker is at it.
    struct alignas(64) State {
        std::atomic<std::size_t> done{0};
        std::atomic<bool> taken{false};
    };
    Outcome ReserveForRanges();
    // Whether strip s may do batch b now: the strip below has done it.
    [[nodiscard]] bool Ready(std::size_t strip, std::size_t batch) const {
        return strip == 0 || states_[strip - 1].done.load(std::memory_order_acquire) > batch;
    }
    // Marks batch `batch` of the strip done.
    void Done(std::size_t strip, std::size_t batch);
    // The end of the strip's batches in this Run.
    [[nodiscard]] std::size_t Limit(std::size_t strip) const {
        return std::min(ranges_[strip].end, end_batch_);
    }
    void StripByStrip(std::atomic<std::size_t>& next, StripSweep& sweep, std::size_t worker,
                      SearchProgress& progress);
    void FurthestBehind(std::size_t first, std::size_t end, std::atomic<std::size_t>& finished,
                        StripSweep& sweep, std::size_t worker, SearchProgress& progress);
    [[nodiscard]] std::size_t TakeReady(std::size_t lowest, std::size_t highest);

    Order order_;
    std::size_t batch_rows_;
    std::size_t all_batches_ = 0; // what a strip past its range counts as done
    std::size_t end_batch_ = 0;   // the batches of this Run end there
    std::vector<Range> ranges_;
    std::vector<std::size_t> carry_at_; // boundary s (above strip s) from carry_at_[s]
    std::vector<State> states_;
    // Every word of carry bits is written before it is read, so the words are not cleared
    // first, and their pages are first touched by the threads that fill them. (A buffer left
    // uncleared has no container of its own.)
    std::unique_ptr<Word[]> carries_; // NOLINT(modernize-avoid-c-arrays)
};

} // namespace lcs
