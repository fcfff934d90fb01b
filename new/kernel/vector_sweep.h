// The kernel's sweep over vectors of words, for an instruction set given as `Lanes`:
//
//   Lanes::kWords                      words in a vector
//   Lanes::kShortRow                   rows of fewer words go a word at a time
//   Lanes::kFusedSteps                 steps swept at once
//   Lanes::Vector, Lanes::LaneMask     a vector, and a choice of its words
//   Lanes::AllLanes(), FirstLanes(k)   every word, the first k (0 < k < kWords)
//   Lanes::Load(p), LoadLanes(p, l)    a whole vector, the words of l (the others read as 0)
//   Lanes::StoreLanes(p, v, l)         the words of l
//   Lanes::Zero(), Set(w)              all words 0, all words w
//   Lanes::And, Add, Or                the usual operations, word by word
//   Lanes::OrAndNot(a, b, c)           a | (b & ~c)
//   Lanes::MovedUp(top_bits, below)    the top bit of each word moved up a word, as 0 or 1,
//                                      the lowest word's from the top word of `below`
//   Lanes::TopBits(v), AnyTopBit(v)    the top bits of the words (bit k for word k), whether any
//                                      is set
//
// No carry goes through a mask or a scalar register: the carry out of each word's V + (V & M)
// is the top bit of (V & M) | (V & ~sum), and the carries into the words are those bits moved
// up a word, the lowest word's from the vector below. Adding them overflows only in a word
// that was all ones with no match; such carries are moved up again until none is left, which
// is tested once a round for all the fused steps. So the chain from one vector to the next is
// one lane shift, and a step costs a few vector operations a vector however the carries run.
//
// Included, inside the region that compiles the functions for the instruction set, by the file
// that defines `Lanes`.
#pragma once

#include "kernel/kernel.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lcs::vector_sweep {

// The branches below are choices fixed in each instantiation (steps 1-4, keep mode, first and
// last rounds) that an unoptimised build leaves as tests in every inlined copy, one side dead
// by construction; coverage counts their lines, not those.
// GCOVR_EXCL_BR_START

// One step over one vector of a row. `total` gathers the carries out of the words (their top
// bits), the vector's carry out being the top word's, or that of the last word swept in a
// short vector.
template <class Lanes> struct VectorStep {
    using Vector = typename Lanes::Vector;
    Vector v;
    Vector mask;
    Vector before; // the sum before the last carries were added
    Vector sum;
    Vector total;

    [[gnu::always_inline]] void Begin(Vector row, Vector masks, Vector carry_below) {
        v = row;
        mask = masks;
        const Vector matched = Lanes::And(v, mask);
        before = Lanes::Add(v, matched);
        total = Lanes::OrAndNot(matched, v, before);
        sum = Lanes::Add(before, Lanes::MovedUp(total, carry_below));
    }
    // A step with nothing to do: no carries are left to move.
    [[gnu::always_inline]] void Idle() {
        before = Lanes::Zero();
        sum = before;
        total = before;
    }
    // `others` and the carries of the last addition that are still to move (their top bits).
    [[nodiscard]] Vector LeftOr(Vector others) const {
        return Lanes::OrAndNot(others, before, sum);
    }
    // Moves them up within the vector, and counts them in `total`.
    [[gnu::always_inline]] void Resolve() {
        const Vector left = LeftOr(Lanes::Zero());
        total = Lanes::Or(total, left);
        before = sum;
        sum = Lanes::Add(before, Lanes::MovedUp(left, Lanes::Zero()));
    }
    // sum | (v & ~mask)
    [[nodiscard]] Vector Row() const { return Lanes::OrAndNot(sum, v, mask); }
};

// The same contract as lcs::Sweep. The steps are skewed: while step 0 sweeps vector j, step s
// sweeps vector j - s, so that the steps of a round do not wait on each other. The first and
// last rounds, where some steps are idle or on the short vector, load and store under masks.
template <class Lanes, std::size_t Steps, bool kKeepEach>
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
NEW_SWEEP_BODY void Sweep(const Word* from, Word* to, std::size_t stride,
                          const std::array<const Word*, Steps>& masks, std::size_t words,
                          Carries& carries) {
    static_assert(Steps >= 1 && Steps <= kFusedSteps);
    constexpr std::size_t kWords = Lanes::kWords;
    using Vector = typename Lanes::Vector;
    using LaneMask = typename Lanes::LaneMask;
    const std::size_t whole = words / kWords;
    const std::size_t rest = words % kWords;
    const std::size_t vectors = whole + (rest != 0 ? 1 : 0);
    // A vector in a struct: the vector types carry attributes that a template argument drops.
    struct Held {
        Vector v;
    };
    struct HeldLanes {
        LaneMask l;
    };
    std::array<Held, Steps> in{};    // the row step s sweeps next, for s >= 1
    std::array<Held, Steps> below{}; // the carries out of the vector step s swept last
    for (std::size_t s = 0; s < Steps; ++s) {
        below[s].v = Lanes::Set(carries[s] != 0 ? std::numeric_limits<Word>::max() : 0);
    }
    // Round `round`; with `kChecked`, each step's vector is checked and loaded under a mask.
    // (Its branches are fixed at compile time but for the loop of carries left.)
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    const auto sweep_round = [&]<bool kChecked>(std::size_t round) __attribute__((always_inline)) {
        [&]<std::size_t... s>(std::index_sequence<s...>) __attribute__((always_inline)) {
            std::array<bool, Steps> active{};
            std::array<HeldLanes, Steps> lanes{};
            std::array<VectorStep<Lanes>, Steps> step;
            const auto begin = [&](std::size_t t) __attribute__((always_inline)) {
                const std::size_t w = (round - t) * kWords;
                if (!kChecked) {
                    active[t] = true;
                    lanes[t].l = Lanes::AllLanes();
                    step[t].Begin(t == 0 ? Lanes::Load(from + w) : in[t].v,
                                  Lanes::Load(masks[t] + w), below[t].v);
                    return;
                }
                active[t] = round >= t && round - t < vectors;
                if (!active[t]) {
                    step[t].Idle();
                    return;
                }
                lanes[t].l = round - t == whole ? Lanes::FirstLanes(rest) : Lanes::AllLanes();
                step[t].Begin(t == 0 ? Lanes::LoadLanes(from + w, lanes[t].l) : in[t].v,
                              Lanes::LoadLanes(masks[t] + w, lanes[t].l), below[t].v);
            };
            (begin(s), ...);
            const auto left = [&]() __attribute__((always_inline)) {
                Vector any = Lanes::Zero();
                ((any = step[s].LeftOr(any)), ...);
                return any;
            };
            // Carries seldom move on past the next word: the loop goes out of the rounds' way,
            // which then take no branch but their own and keep more of the steps' vectors in
            // registers (kernel_bench, same run: the rebuild sweep 0.87-0.90 of the time over
            // 328 to 15,625 words, the forward sweep unchanged).
            while (Lanes::AnyTopBit(left()))
                [[unlikely]] {
                    (step[s].Resolve(), ...);
                }
            // A step with no vector this round leaves everything as it was.
            const auto finish = [&](std::size_t t) __attribute__((always_inline)) {
                if (!active[t]) {
                    return;
                }
                below[t].v = step[t].total;
                const Vector row = step[t].Row();
                if (kKeepEach || t + 1 == Steps) {
                    Lanes::StoreLanes(to + (kKeepEach ? t * stride : 0) + (round - t) * kWords, row,
                                      lanes[t].l);
                }
                if (t + 1 < Steps) {
                    in[t + 1].v = row;
                }
            };
            (finish(s), ...);
        }
        (std::make_index_sequence<Steps>{});
    };
    std::size_t round = 0;
    for (; round < std::min(Steps - 1, vectors); ++round) {
        sweep_round.template operator()<true>(round);
    }
    for (; round < whole; ++round) {
        sweep_round.template operator()<false>(round);
    }
    for (; round < vectors + Steps - 1; ++round) {
        sweep_round.template operator()<true>(round);
    }
    // The carry out of the row: that of its last word.
    const std::size_t last_word = rest != 0 ? rest - 1 : kWords - 1;
    for (std::size_t s = 0; s < Steps; ++s) {
        carries[s] = static_cast<Carry>((Lanes::TopBits(below[s].v) >> last_word) & 1U);
    }
}

// Sweep with the masks in a std::array of their count, 1 .. kFusedSteps (a switch rather than
// a generic lambda, which GCC would not inline here).
template <class Lanes, bool kKeepEach>
[[gnu::always_inline]] inline void SweepFused(const Word* from, Word* to, std::size_t stride,
                                              std::span<const Word* const> masks, std::size_t words,
                                              Carries& carries) {
    static_assert(kFusedSteps == 4);
    switch (std::min(masks.size(), Lanes::kFusedSteps)) {
    case 1:
        Sweep<Lanes, 1, kKeepEach>(from, to, stride, std::array{masks[0]}, words, carries);
        break;
    case 2:
        if constexpr (Lanes::kFusedSteps >= 2) {
            Sweep<Lanes, 2, kKeepEach>(from, to, stride, std::array{masks[0], masks[1]}, words,
                                       carries);
        }
        break;
    case 3:
        if constexpr (Lanes::kFusedSteps >= 3) {
            Sweep<Lanes, 3, kKeepEach>(from, to, stride, std::array{masks[0], masks[1], masks[2]},
                                       words, carries);
        }
        break;
    default:
        if constexpr (Lanes::kFusedSteps >= 4) {
            Sweep<Lanes, 4, kKeepEach>(from, to, stride,
                                       std::array{masks[0], masks[1], masks[2], masks[3]}, words,
                                       carries);
        }
        break;
    }
}

// A sweep of as many steps as there are masks, as a SomeSweep, fused Lanes::kFusedSteps at a
// time (with fewer registers, more steps at once spill). Rows shorter than Lanes::kShortRow
// words are swept a word at a time (lcs::Sweep, compiled here for the same instructions): for
// them the vectors' setup and masked ends cost more than they gain.
template <class Lanes, bool kKeepEach>
[[gnu::always_inline]] inline void SweepSome(const Word* from, Word* to, std::size_t stride,
                                             std::span<const Word* const> masks, std::size_t words,
                                             Carries& carries) {
    if (words < Lanes::kShortRow) {
        WithFixedSteps(masks, [&](const auto& fixed) {
            constexpr std::size_t kSteps = std::tuple_size_v<std::remove_cvref_t<decltype(fixed)>>;
            lcs::Sweep<kSteps, kKeepEach>(from, to, stride, fixed, words, carries);
        });
        return;
    }
    static_assert(Lanes::kFusedSteps >= 1 && Lanes::kFusedSteps <= kFusedSteps);
    if constexpr (Lanes::kFusedSteps == kFusedSteps) {
        SweepFused<Lanes, kKeepEach>(from, to, stride, masks, words, carries);
        return;
    }
    for (std::size_t s = 0; s < masks.size(); s += Lanes::kFusedSteps) {
        const std::span<const Word* const> group =
            masks.subspan(s, std::min(Lanes::kFusedSteps, masks.size() - s));
        // The row before the group, and where the group's rows go.
        const Word* const group_from = s == 0 ? from : kKeepEach ? to + (s - 1) * stride : to;
        Word* const group_to = kKeepEach ? to + s * stride : to;
        Carries group_carries{};
        std::copy_n(carries.begin() + static_cast<std::ptrdiff_t>(s), group.size(),
                    group_carries.begin());
        SweepFused<Lanes, kKeepEach>(group_from, group_to, stride, group, words, group_carries);
        std::copy_n(group_carries.begin(), group.size(),
                    carries.begin() + static_cast<std::ptrdiff_t>(s));
    }
}

// GCOVR_EXCL_BR_STOP

} // namespace lcs::vector_sweep
