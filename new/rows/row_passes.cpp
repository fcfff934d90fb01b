// The passes over rows. Each runs on all workers at once through Workers::Run.

#include "rows/row_passes.h"

#include "base/guarded.h"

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
// pass between their processors. `in` is null for no carries in, `out` for none kept; row t's
// bit is bit t - base of them (base a multiple of 64).
class CarryWords {
  public:
    CarryWords(const Word* in, Word* out, std::size_t base) : in_(in), out_(out), base_(base) {}
    CarryWords(const CarryWords&) = delete;
    CarryWords& operator=(const CarryWords&) = delete;
    CarryWords(CarryWords&&) = delete;
    CarryWords& operator=(CarryWords&&) = delete;
    ~CarryWords() { Store(); }

    // Makes the word of row t's carries the current one.
    void MoveTo(std::size_t t) {
        if ((t - base_) / kWordBits != at_) {
            Store();
            at_ = (t - base_) / kWordBits;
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
    std::size_t base_;
    std::size_t at_ = kNone; // none at first
    Word in_bits_ = 0;
    Word out_bits_ = 0;
};

// One group of steps from step t, in place, over the words begin .. end-1 (from and to hold
// them from `begin` on), in pieces between the boundaries of `fine` that it keeps (below
// them, in one piece): the carries out of each piece are those into the boundary above it,
// and are kept. Step t0 is the pass's first. A strip in pieces of 32 words takes about 1.7
// times as long; the blocks recomputed from the boundaries then sweep a seventh of the words
// they did from the strips' (25 a row against 173 at 10^6 bytes).
void SweepKeepingFineCarries(const Word* from, Word* to, std::span<const Word* const> masks,
                             std::size_t begin, std::size_t end, std::size_t t, std::size_t t0,
                             Carries& carries, FineCarries& fine) {
    std::array<const Word*, kFusedSteps> piece_masks{};
    const std::span<const Word*> group = std::span(piece_masks).first(masks.size());
    for (std::size_t piece = begin; piece < end;) {
        const std::size_t next =
            std::min(end, piece < fine.kept_from() ? fine.kept_from()
                                                   : (piece / kFineWords + 1) * kFineWords);
        for (std::size_t s = 0; s < masks.size(); ++s) {
            group[s] = masks[s] + (piece - begin);
        }
        SweepSome<false>(from + (piece - begin), to + (piece - begin), 0, group, next - piece,
                         carries);
        if (next < end) {
            Word bits = 0;
            for (std::size_t s = 0; s < masks.size(); ++s) {
                bits |= static_cast<Word>(carries[s]) << ((t + s) % kWordBits);
            }
            Word& kept = fine.Bits(next)[(t - fine.base()) / kWordBits];
            // The first steps of a word of bits, or of the pass, write it; the others add to it.
            kept = t % kWordBits == 0 || t == t0 ? bits : kept | bits;
        }
        piece = next;
    }
}

} // namespace

Outcome FineCarries::Reserve(std::size_t steps, std::size_t words) {
    bit_words_ = WordsFor(steps) + 1;
    const std::size_t boundaries = (words - 1) / kFineWords; // words >= 1
    return Guarded(Outcome::no_memory_checkpoints, [&] {
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        bits_ = std::make_unique_for_overwrite<Word[]>(boundaries * bit_words_);
    });
}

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

RowPasses::Swept RowPasses::StripWords(std::size_t strip, std::size_t active, bool record) const {
    Word* const bits = carry_bits_.get();
    return {strips_.Begin(strip), strips_.End(strip, active),
            strip > 0 ? bits + (strip - 1) * bit_words_ : nullptr, 0,
            record && strip + 1 < strips_.Count() ? bits + strip * bit_words_ : nullptr};
}

template <bool kKeepEach>
void RowPasses::SweepWords(const Swept& swept, std::size_t t0, std::size_t t1, const Word* from,
                           Word* to, const CheckpointRows& checkpoints, const BandLayout& band,
                           FineCarries* fine) {
    const std::size_t n = S1_.size();
    const std::size_t stride = kKeepEach ? band.stride : strips_.words;
    const std::size_t begin = swept.begin;
    const std::size_t at = kKeepEach ? begin - band.first_word : begin;
    const std::size_t words = swept.end - begin;
    CarryWords carry_words(swept.in, swept.out, swept.base);
    const Word* source = from;
    std::array<const Word*, kFusedSteps> step_masks{};
    for (std::size_t t = t0; t < t1;) {
        std::size_t steps = std::min(kFusedSteps, t1 - t);
        if constexpr (!kKeepEach) {
            steps =
                std::min(steps, checkpoints.every - (t - checkpoints.first) % checkpoints.every);
        }
        // A group of steps stays within one word of carry bits.
        steps = std::min(steps, kWordBits - t % kWordBits);
        carry_words.MoveTo(t);
        Carries carries{};
        for (std::size_t s = 0; s < steps; ++s) {
            step_masks[s] = masks_.For(static_cast<unsigned char>(S1_[n - 1 - (t + s)])) + begin;
            carries[s] = carry_words.In(t + s);
        }
        const std::span<const Word* const> group = std::span(step_masks).first(steps);
        Word* target = kKeepEach ? to + (t - t0) * stride + at : to + at;
        if constexpr (kKeepEach) {
            SweepSome<true>(source, target, stride, group, words, carries);
            source = target + (steps - 1) * stride;
        } else {
            if (fine != nullptr) {
                SweepKeepingFineCarries(source, target, group, begin, swept.end, t, t0, carries,
                                        *fine);
            } else {
                SweepSome<false>(source, target, stride, group, words, carries);
            }
            source = target;
            const std::size_t row = t + steps;
            if (row <= checkpoints.last && (row - checkpoints.first) % checkpoints.every == 0) {
                std::copy_n(target, words,
                            checkpoints.kept +
                                (row - checkpoints.first) / checkpoints.every *
                                    checkpoints.layout.stride +
                                (begin - checkpoints.layout.first_word));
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

std::size_t RowPasses::TakeBatches(std::size_t strip, const Word* rows,
                                   const CheckpointRows& checkpoints,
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
        SweepWords<false>(StripWords(strip, stride, true), t, t_end,
                          (t == 0 ? rows : row_.data()) + strips_.Begin(strip), row_.data(),
                          checkpoints, {}, nullptr);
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
    const CheckpointRows checkpoints = CheckpointRows::Over(0, n, every, rows, {stride, 0});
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
            unreported += TakeBatches(strip, rows, checkpoints, finished);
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

void RowPasses::Checkpoints(HeldRow from, const CheckpointRows& rows, Word* scratch,
                            std::size_t active, std::size_t lowest, std::size_t highest,
                            FineCarries* fine) {
    auto job = [&](std::size_t task) {
        const Swept swept = StripWords(lowest + task, active, false);
        std::copy(from.At(swept.begin), from.At(swept.end),
                  rows.kept + (swept.begin - rows.layout.first_word));
        SweepWords<false>(swept, rows.first, fine != nullptr ? rows.end : rows.last,
                          from.At(swept.begin), scratch, rows, {}, fine);
    };
    workers_.Run(std::min(highest, strips_.Covering(active)) - lowest, job);
}

void RowPasses::Block(HeldRow from, std::size_t first, std::size_t count, Word* rows,
                      const BandLayout& band, std::size_t active, std::size_t begin,
                      const FineCarries* fine) {
    // The words from `begin` to the end of its strip, then whole strips.
    const std::size_t lowest = begin / strips_.width;
    auto job = [&](std::size_t task) {
        Swept swept = StripWords(lowest + task, active, false);
        if (task == 0 && begin != swept.begin) {
            swept.begin = begin;
            swept.in = fine->Bits(begin);
            swept.base = fine->base();
        }
        Word* const start = rows + (swept.begin - band.first_word);
        std::copy(from.At(swept.begin), from.At(swept.end), start);
        SweepWords<true>(swept, first, first + count - 1, start, rows + band.stride, {}, band,
                         nullptr);
    };
    // One or two strips are not worth waking the workers for.
    const std::size_t tasks = strips_.Covering(active) - lowest;
    if (tasks <= 2) {
        for (std::size_t task = 0; task < tasks; ++task) {
            job(task);
        }
    } else {
        workers_.Run(tasks, job);
    }
}

} // namespace lcs
