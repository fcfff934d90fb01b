// The passes over rows. Each runs on all workers at once through Workers::Run.

#include "rows.h"

#include "guarded.h"

#include <array>
#include <atomic>
#include <span>

namespace lcs {

namespace {

// The forward pass hands carries on in batches of whole words of carry bits per boundary.
constexpr std::size_t kBatchRows = 4 * kWordBits;
// A batch's carry bits fill whole words, so that the strip above reads words of finished
// batches only while the strip below writes the next ones: no word is written and read at once.
static_assert(kBatchRows % kWordBits == 0);
// At most this many batches of one strip at a time, before a worker looks for the strip
// that is furthest behind again.
constexpr std::size_t kBatchesPerTake = 4;
// How many takes a worker does between two reports of its progress.
constexpr std::size_t kBatchesPerReport = 16;
constexpr std::size_t kNone = ~std::size_t{0};

// The carry bits of a strip's sweep, which go in and out a word of rows at a time: the strip
// below writes and the one above reads the same lines, which an access at every step would
// pass between their processors. `in` is null for no carries in, `out` for none kept.
class CarryWords {
  public:
    CarryWords(const Word* in, Word* out) : in_(in), out_(out) {}
    CarryWords(const CarryWords&) = delete;
    CarryWords& operator=(const CarryWords&) = delete;
    CarryWords(CarryWords&&) = delete;
    CarryWords& operator=(CarryWords&&) = delete;
    ~CarryWords() { Store(); }

    // Makes the word of row t's carries the current one.
    void MoveTo(std::size_t t) {
        if (t / kWordBits != at_) {
            Store();
            at_ = t / kWordBits;
            in_bits_ = in_ != nullptr ? in_[at_] : 0;
            out_bits_ = 0;
        }
    }
    [[nodiscard]] Carry In(std::size_t t) const {
        return static_cast<Carry>((in_bits_ >> (t % kWordBits)) & 1U);
    }
    void Out(std::size_t t, Carry carry) {
        out_bits_ |= static_cast<Word>(carry) << (t % kWordBits); // a carry is 0 or 1
    }

  private:
    void Store() {
        if (out_ != nullptr && at_ != kNone) {
            out_[at_] = out_bits_;
        }
    }

    const Word* in_;
    Word* out_;
    std::size_t at_ = kNone; // none at first
    Word in_bits_ = 0;
    Word out_bits_ = 0;
};

} // namespace

Outcome RowPasses::Reserve() {
    bit_words_ = WordsFor(S1_.size());
    const std::size_t boundaries = strips_.Count() - 1;
    return Guarded(Outcome::no_memory_checkpoints, [&] {
        row_ = LineAlignedRow(row_storage_, strips_.words, 0);
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        carry_bits_ = std::make_unique_for_overwrite<Word[]>(boundaries * bit_words_);
        states_ = std::vector<StripState>(boundaries + 1);
    });
}

template <bool kKeepEach>
void RowPasses::SweepStrip(std::size_t strip, std::size_t t0, std::size_t t1, const Word* from,
                           Word* to, std::size_t active, bool record, const Kept& kept,
                           const BandLayout& band) {
    const std::size_t n = S1_.size();
    const std::size_t stride = kKeepEach ? band.stride : strips_.words;
    const std::size_t begin = strips_.Begin(strip);
    const std::size_t at = kKeepEach ? begin - band.first_word : begin;
    const std::size_t words = strips_.End(strip, active) - begin;
    CarryWords carry_words(
        strip > 0 ? carry_bits_.get() + (strip - 1) * bit_words_ : nullptr,
        record && strip + 1 < strips_.Count() ? carry_bits_.get() + strip * bit_words_ : nullptr);
    const Word* source = from + at;
    std::array<const Word*, kFusedSteps> step_masks{};
    for (std::size_t t = t0; t < t1;) {
        std::size_t steps = std::min(kFusedSteps, t1 - t);
        if constexpr (!kKeepEach) {
            steps = std::min(steps, kept.every - (t - kept.base) % kept.every);
        }
        // A group of steps stays within one word of carry bits.
        steps = std::min(steps, kWordBits - t % kWordBits);
        carry_words.MoveTo(t);
        Carries carries{};
        for (std::size_t s = 0; s < steps; ++s) {
            step_masks[s] = masks_.For(static_cast<unsigned char>(S1_[n - 1 - (t + s)])) + begin;
            carries[s] = carry_words.In(t + s);
        }
        Word* target = kKeepEach ? to + (t - t0) * stride + at : to + at;
        SweepSome<kKeepEach>(source, target, stride, std::span(step_masks).first(steps), words,
                             carries);
        if constexpr (kKeepEach) {
            source = target + (steps - 1) * stride;
        } else {
            source = target;
            const std::size_t row = t + steps;
            if (row < kept.end && (row - kept.base) % kept.every == 0) {
                std::copy_n(target, words,
                            kept.rows + (row - kept.base) / kept.every * stride + begin);
            }
        }
        for (std::size_t s = 0; s < steps; ++s) {
            carry_words.Out(t + s, carries[s]);
        }
        t += steps;
    }
}

std::size_t RowPasses::TakeReady(std::size_t lowest, std::size_t highest, std::size_t batches) {
    for (;;) {
        // The ready strip that is furthest behind: the strips above wait for it.
        std::size_t best = kNone;
        std::size_t best_done = batches;
        for (std::size_t strip = lowest; strip < highest; ++strip) {
            const std::size_t done = states_[strip].batches.load(std::memory_order_acquire);
            if (done < best_done && !states_[strip].taken.load(std::memory_order_relaxed) &&
                (strip == 0 || states_[strip - 1].batches.load(std::memory_order_acquire) > done)) {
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

std::size_t RowPasses::TakeBatches(std::size_t strip, const Word* rows, const Kept& kept,
                                   std::atomic<std::size_t>& finished) {
    const std::size_t n = S1_.size();
    const std::size_t stride = strips_.words;
    const std::size_t batches = (n + kBatchRows - 1) / kBatchRows;
    StripState& state = states_[strip];
    const std::size_t words = strips_.End(strip, stride) - strips_.Begin(strip);
    std::size_t swept = 0;
    // Others may have done more of it since it was found ready: each batch is checked.
    std::size_t done = state.batches.load(std::memory_order_relaxed);
    for (std::size_t taken = 0; taken < kBatchesPerTake && done < batches; ++taken) {
        if (strip > 0 && states_[strip - 1].batches.load(std::memory_order_acquire) <= done) {
            break;
        }
        const std::size_t t = done * kBatchRows;
        const std::size_t t_end = std::min(t + kBatchRows, n);
        SweepStrip<false>(strip, t, t_end, t == 0 ? rows : row_.data(), row_.data(), stride, true,
                          kept, {});
        state.batches.store(++done, std::memory_order_release);
        swept += (t_end - t) * words;
        if (done == batches) {
            finished.fetch_add(1, std::memory_order_acq_rel);
        }
    }
    state.taken.store(false, std::memory_order_release);
    return swept;
}

void RowPasses::Forward(Word* rows, std::size_t every, SearchProgress& progress) {
    const std::size_t n = S1_.size();
    const std::size_t stride = strips_.words;
    const std::size_t strips = strips_.Count();
    const std::size_t batches = (n + kBatchRows - 1) / kBatchRows;
    const unsigned workers = workers_.count();
    std::fill_n(rows, stride, ~Word{0});
    const Kept kept{rows, 0, every, n};
    std::atomic<std::size_t> finished{0};
    // One task per worker. A worker takes the ready strip of its own run of strips that is
    // furthest behind, and does a few batches of rows of it; when none of its own is ready
    // (the run below is behind, or a worker was held up) it helps with any other.
    auto job = [&](std::size_t run) {
        const std::size_t first = strips * run / workers;
        const std::size_t end = strips * (run + 1) / workers;
        std::size_t unreported = 0;
        std::size_t since_report = 0;
        for (int idle = 0; finished.load(std::memory_order_acquire) < strips;) {
            std::size_t strip = TakeReady(first, end, batches);
            if (strip == kNone) {
                strip = TakeReady(0, strips, batches);
            }
            if (strip == kNone) {
                WaitRound(idle);
                idle = std::min(idle + 1, kWaitRoundsCounted);
                continue;
            }
            idle = 0;
            unreported += TakeBatches(strip, rows, kept, finished);
            if (++since_report == kBatchesPerReport) {
                progress.Advance(unreported);
                unreported = 0;
                since_report = 0;
            }
        }
        progress.Advance(unreported);
    };
    workers_.Run(workers, job);
    // The pass sweeps its own row, which starts a cache line, and leaves it in rows.
    std::copy(row_.begin(), row_.end(), rows + ((n - 1) / every + 1) * stride);
}

void RowPasses::Checkpoints(const Word* from, std::size_t first, std::size_t last,
                            std::size_t every, Word* kept, Word* scratch, std::size_t active,
                            std::size_t lowest, std::size_t highest) {
    auto job = [&](std::size_t task) {
        const std::size_t strip = lowest + task;
        const std::size_t begin = strips_.Begin(strip);
        std::copy_n(from + begin, strips_.End(strip, active) - begin, kept + begin);
        SweepStrip<false>(strip, first, last, from, scratch, active, false,
                          Kept{kept, first, every, last + 1}, {});
    };
    workers_.Run(std::min(highest, strips_.Covering(active)) - lowest, job);
}

void RowPasses::Block(const Word* from, std::size_t first, std::size_t count, Word* rows,
                      const BandLayout& band, std::size_t active, std::size_t lowest,
                      std::size_t highest) {
    auto job = [&](std::size_t task) {
        const std::size_t strip = lowest + task;
        const std::size_t begin = strips_.Begin(strip);
        std::copy_n(from + begin, strips_.End(strip, active) - begin,
                    rows + (begin - band.first_word));
        SweepStrip<true>(strip, first, first + count - 1, rows, rows + band.stride, active, false,
                         Kept{}, band);
    };
    // One or two strips are not worth waking the workers for.
    const std::size_t tasks = std::min(highest, strips_.Covering(active)) - lowest;
    if (tasks <= 2) {
        for (std::size_t task = 0; task < tasks; ++task) {
            job(task);
        }
    } else {
        workers_.Run(tasks, job);
    }
}

} // namespace lcs
