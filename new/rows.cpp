// The passes over rows. Each runs on all workers at once through Workers::Run.

#include "rows.h"

#include "guarded.h"

#include <array>
#include <atomic>
#include <span>

namespace lcs {

namespace {

// The forward pass hands carries on in batches of one word of carry bits per boundary.
constexpr std::size_t kBatchRows = kWordBits;
// How many batches a worker does between two reports of its progress.
constexpr std::size_t kBatchesPerReport = 16;

} // namespace

Outcome RowPasses::Reserve() {
    bit_words_ = WordsFor(S1_.size());
    const std::size_t boundaries = strips_.Count() - 1;
    return Guarded(Outcome::no_memory_checkpoints, [&] {
        carry_bits_.assign(boundaries * bit_words_, 0);
        finished_ = std::vector<Finished>(boundaries + 1);
    });
}

Carry RowPasses::CarryInto(std::size_t strip, std::size_t t) const {
    const Word bits = carry_bits_[(strip - 1) * bit_words_ + t / kWordBits];
    return static_cast<Carry>((bits >> (t % kWordBits)) & 1U);
}

template <bool kKeepEach>
void RowPasses::SweepStrip(std::size_t strip, std::size_t t0, std::size_t t1, const Word* from,
                           Word* to, std::size_t active, bool record, const Kept& kept) {
    const std::size_t n = S1_.size();
    const std::size_t stride = strips_.words;
    const std::size_t begin = strips_.Begin(strip);
    const std::size_t words = strips_.End(strip, active) - begin;
    const bool has_carry_in = strip > 0;
    const bool records = record && strip + 1 < strips_.Count();
    Word carries_out = 0;
    const Word* source = from + begin;
    std::array<const Word*, kFusedSteps> step_masks{};
    for (std::size_t t = t0; t < t1;) {
        std::size_t steps = std::min(kFusedSteps, t1 - t);
        if (!kKeepEach && kept.rows != nullptr) {
            steps = std::min(steps, kept.every - (t - kept.base) % kept.every);
        }
        Carries carries{};
        for (std::size_t s = 0; s < steps; ++s) {
            step_masks[s] = masks_.For(static_cast<unsigned char>(S1_[n - 1 - (t + s)])) + begin;
            if (has_carry_in) {
                carries[s] = CarryInto(strip, t + s);
            }
        }
        Word* target = kKeepEach ? to + (t - t0) * stride + begin : to + begin;
        if (steps == kFusedSteps) {
            Sweep<kFusedSteps, kKeepEach>(source, target, stride, step_masks, words, carries);
        } else {
            SweepSome<kKeepEach>(source, target, stride, std::span(step_masks).first(steps), words,
                                 carries);
        }
        if constexpr (kKeepEach) {
            source = target + (steps - 1) * stride;
        } else {
            source = target;
            const std::size_t row = t + steps;
            if (kept.rows != nullptr && row < kept.end && (row - kept.base) % kept.every == 0) {
                std::copy_n(target, words,
                            kept.rows + (row - kept.base) / kept.every * stride + begin);
            }
        }
        if (records) {
            for (std::size_t s = 0; s < steps; ++s) {
                carries_out |= Word{carries[s] != 0} << ((t + s) % kWordBits);
            }
        }
        t += steps;
    }
    if (records) {
        carry_bits_[strip * bit_words_ + t0 / kWordBits] = carries_out;
    }
}

void RowPasses::Forward(Word* rows, std::size_t every, SearchProgress* progress) {
    const std::size_t n = S1_.size();
    const std::size_t stride = strips_.words;
    const std::size_t strips = strips_.Count();
    const unsigned workers = workers_.count();
    Word* const last = rows + ((n - 1) / every + 1) * stride;
    // One task per worker: a run of strips, which follows the run below it by a batch of rows
    // or more.
    auto job = [&](std::size_t run) {
        const std::size_t first = strips * run / workers;
        const std::size_t end = strips * (run + 1) / workers;
        if (first == end) {
            return;
        }
        const std::size_t begin = strips_.Begin(first);
        const std::size_t words = strips_.End(end - 1, stride) - begin;
        std::fill_n(rows + begin, words, ~Word{0});
        const Kept kept{rows, 0, every, n};
        std::size_t unreported = 0;
        for (std::size_t t = 0, batch = 0; t < n; ++batch) {
            const std::size_t t_end = std::min(t + kBatchRows, n);
            if (first > 0) {
                AwaitAtLeast(finished_[first].rows, t_end);
            }
            for (std::size_t strip = first; strip < end; ++strip) {
                SweepStrip<false>(strip, t, t_end, t == 0 ? rows : last, last, stride, true, kept);
            }
            if (end < strips) {
                finished_[end].rows.store(t_end, std::memory_order_release);
                finished_[end].rows.notify_one();
            }
            unreported += t_end - t;
            if (progress != nullptr &&
                (batch % kBatchesPerReport == kBatchesPerReport - 1 || t_end == n)) {
                progress->Advance(unreported * words);
                unreported = 0;
            }
            t = t_end;
        }
    };
    workers_.Run(workers, job);
}

void RowPasses::Checkpoints(const Word* from, std::size_t first, std::size_t last,
                            std::size_t every, Word* kept, Word* scratch, std::size_t active,
                            std::size_t lowest, std::size_t highest) {
    auto job = [&](std::size_t task) {
        const std::size_t strip = lowest + task;
        const std::size_t begin = strips_.Begin(strip);
        std::copy_n(from + begin, strips_.End(strip, active) - begin, kept + begin);
        SweepStrip<false>(strip, first, last, from, scratch, active, false,
                          Kept{kept, first, every, last + 1});
    };
    workers_.Run(std::min(highest, strips_.Covering(active)) - lowest, job);
}

void RowPasses::Block(const Word* from, std::size_t first, std::size_t count, Word* rows,
                      std::size_t active, std::size_t lowest, std::size_t highest) {
    auto job = [&](std::size_t task) {
        const std::size_t strip = lowest + task;
        const std::size_t begin = strips_.Begin(strip);
        std::copy_n(from + begin, strips_.End(strip, active) - begin, rows + begin);
        SweepStrip<true>(strip, first, first + count - 1, rows, rows + strips_.words, active, false,
                         Kept{});
    };
    workers_.Run(std::min(highest, strips_.Covering(active)) - lowest, job);
}

} // namespace lcs
