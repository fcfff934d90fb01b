// The wavefront's two orders of taking strips, over one set of counters and carry words.

#include "rows/strip_wavefront.h"

#include <algorithm>

namespace lcs {

namespace {

// At most this many batches of one strip at a time, before a worker looks for the strip that
// is furthest behind again.
constexpr std::size_t kBatchesPerTake = 4;
// How many batches a worker does between two reports of its progress.
constexpr std::size_t kBatchesPerReport = 16;
// Marks that no strip was ready; it is larger than the index of a strip.
constexpr std::size_t kNone = ~std::size_t{0};

// Counts a worker's progress, reporting it every kBatchesPerReport batches and at its end.
class Tally {
  public:
    explicit Tally(SearchProgress& progress) : progress_(progress) {}
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;
    Tally(Tally&&) = delete;
    Tally& operator=(Tally&&) = delete;
    // Reports the units left over from the last, incomplete group of batches.
    ~Tally() { progress_.Advance(units_); }

    // With 40 batches, units are reported after the 16th and the 32nd, and the destructor reports
    // those of the last 8. So the shared counter is not touched for each batch.
    void Add(std::size_t units) {
        units_ += units;
        if (++batches_ == kBatchesPerReport) {
            progress_.Advance(units_);
            units_ = 0;
            batches_ = 0;
        }
    }

  private:
    SearchProgress& progress_;
    std::size_t units_ = 0;
    std::size_t batches_ = 0;
};

} // namespace

// Lays the boundaries' carry words end to end in one buffer and sets every strip's starting count.
// Reserve must have filled ranges_ first.
Outcome StripWavefront::ReserveForRanges() {
    return Guarded(Outcome::no_memory_checkpoints, [&] {
        const std::size_t strips = ranges_.size();
        all_batches_ = 0;
        carry_at_.assign(strips, 0);
        for (std::size_t s = 0; s < strips; ++s) {
            all_batches_ = std::max(all_batches_, ranges_[s].end);
            if (s + 1 < strips) {
                // With batch_rows_ at 4 * kWordBits, a strip with 3 batches takes 12 words. The
                // rows of a range must fill whole words, or the division would leave too little
                // room.
                carry_at_[s + 1] =
                    carry_at_[s] + (ranges_[s].end - ranges_[s].first) * batch_rows_ / kWordBits;
            }
        }
        // The highest strip hands no carries on, so where its words would start is also the total.
        const std::size_t carry_words = strips > 0 ? carry_at_[strips - 1] : 0;
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        carries_ = std::make_unique_for_overwrite<Word[]>(carry_words);
        // A State holds atomics and can be neither copied nor moved, so a new vector is built at
        // full size instead of resizing the old one.
        states_ = std::vector<State>(strips);
        for (std::size_t s = 0; s < strips; ++s) {
            const Range& range = ranges_[s];
            // Batches before the range count as done: with the range 3 .. 6, the strip above may
            // do batches 0 to 2 at once. An empty range holds nobody up.
            states_[s].done.store(range.first < range.end ? range.first : all_batches_,
                                  std::memory_order_relaxed);
        }
    });
}

// Outside the range of the strip below there are no words for its carries, and an index there
// would fall on another boundary's words.
CarryBits StripWavefront::Into(std::size_t strip, std::size_t batch) const {
    if (strip == 0 || batch < ranges_[strip - 1].first || batch >= ranges_[strip - 1].end) {
        return {};
    }
    return OutOf(strip - 1);
}

CarryBits StripWavefront::OutOf(std::size_t strip) const {
    if (strip + 1 >= ranges_.size()) {
        return {};
    }
    // The words start at the first row of the strip's own range, not at row 0, so that row goes
    // with the pointer.
    return {carries_.get() + carry_at_[strip], ranges_[strip].first * batch_rows_};
}

// After its last batch a strip counts as past every batch, so the strip above does not wait for
// batches this one never does. The release store pairs with the acquire in Ready and makes the
// carries visible before the count.
void StripWavefront::Done(std::size_t strip, std::size_t batch) {
    states_[strip].done.store(batch + 1 == ranges_[strip].end ? all_batches_ : batch + 1,
                              std::memory_order_release);
}

// Strips are handed out in rising order, so the strip below a taken one is already finished or in
// a worker's hands, and the waits cannot form a circle.
void StripWavefront::StripByStrip(std::atomic<std::size_t>& next, StripSweep& sweep,
                                  std::size_t worker, SearchProgress& progress) {
    Tally tally(progress);
    for (std::size_t strip = next.fetch_add(1, std::memory_order_relaxed); strip < Strips();
         strip = next.fetch_add(1, std::memory_order_relaxed)) {
        const std::size_t limit = Limit(strip);
        std::size_t batch = states_[strip].done.load(std::memory_order_relaxed);
        if (batch < limit) {
            sweep.Take(strip, worker);
        }
        for (; batch < limit; ++batch) {
            WaitUntil([&] { return Ready(strip, batch); });
            tally.Add(sweep.Batch(strip, batch, worker));
            Done(strip, batch);
        }
    }
}

// Does not wait: it returns kNone if a scan finds nothing, and scans again if another worker takes
// the chosen strip first.
std::size_t StripWavefront::TakeReady(std::size_t lowest, std::size_t highest) {
    for (;;) {
        // The ready strip that is furthest behind: the strips above wait for it.
        std::size_t best = kNone;
        std::size_t best_done = all_batches_;
        for (std::size_t strip = lowest; strip < highest; ++strip) {
            const std::size_t done = states_[strip].done.load(std::memory_order_acquire);
            // The strict comparison gives a tie to the lower strip. With counts 5, 3, 3, strip 1
            // is chosen; strip 2 must wait until strip 1 has done batch 3.
            if (done < best_done && done < Limit(strip) &&
                !states_[strip].taken.load(std::memory_order_relaxed) && Ready(strip, done)) {
                best = strip;
                best_done = done;
            }
        }
        if (best == kNone) {
            return kNone;
        }
        bool free = false;
        if (states_[best].taken.compare_exchange_strong(free, true, std::memory_order_acq_rel)) {
            return best;
        }
    }
}

// Unlike StripByStrip, this never calls sweep.Take, since a strip may pass from worker to worker
// between batches.
void StripWavefront::FurthestBehind(std::size_t first, std::size_t end,
                                    std::atomic<std::size_t>& finished, StripSweep& sweep,
                                    std::size_t worker, SearchProgress& progress) {
    Tally tally(progress);
    for (int idle = 0; finished.load(std::memory_order_acquire) < Strips();) {
        std::size_t strip = TakeReady(first, end);
        if (strip == kNone) {
            // A worker's own run can be empty when there are more workers than strips; it then
            // lives by helping.
            strip = TakeReady(0, Strips());
        }
        if (strip == kNone) {
            WaitRound(idle);
            idle = std::min(idle + 1, kWaitRoundsCounted);
            continue;
        }
        idle = 0;
        // Others may have done more of it since it was found ready: each batch is checked.
        State& state = states_[strip];
        const std::size_t limit = Limit(strip);
        // The exchange on `taken` acquired what the last holder released, so a relaxed load sees
        // its count. If that holder reached the limit, the loop does nothing.
        std::size_t batch = state.done.load(std::memory_order_relaxed);
        for (std::size_t taken = 0; taken < kBatchesPerTake && batch < limit; ++taken) {
            if (!Ready(strip, batch)) {
                break;
            }
            tally.Add(sweep.Batch(strip, batch, worker));
            Done(strip, batch);
            if (++batch == limit) {
                // Only the worker doing a strip's last batch of this Run gets here, so each strip
                // is counted once, which the loop's end relies on.
                finished.fetch_add(1, std::memory_order_acq_rel);
            }
        }
        state.taken.store(false, std::memory_order_release);
    }
}

void StripWavefront::Run(Workers* workers, unsigned threads, StripSweep& sweep,
                         SearchProgress& progress, std::size_t end_batch) {
    if (workers == nullptr) {
        threads = 1;
    }
    // Must be set before the count below, because Limit reads it.
    end_batch_ = end_batch;
    // Strips with nothing left to do in this Run count as finished from its start.
    const auto done = static_cast<std::size_t>(
        std::count_if(states_.begin(), states_.end(), [&](const State& state) {
            // A strip whose range starts at or past the end counts too: with the range 6 .. 8 and
            // end_batch 4, its count 6 is above its limit 4. Left out, it would keep
            // FurthestBehind from ending.
            return state.done.load(std::memory_order_relaxed) >=
                   Limit(static_cast<std::size_t>(&state - states_.data()));
        }));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{done};
    auto job = [&](std::size_t worker) {
        if (order_ == Order::strip_by_strip) {
            StripByStrip(next, sweep, worker, progress);
            return;
        }
        // One run of strips per worker.
        FurthestBehind(Strips() * worker / threads, Strips() * (worker + 1) / threads, finished,
                       sweep, worker, progress);
    };
    if (workers != nullptr) {
        workers->Run(threads, job);
    } else {
        job(0);
    }
}

} // namespace lcs
