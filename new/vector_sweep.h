// The kernel's sweep over vectors of words, for an instruction set given as `Lanes`:
//
//   Lanes::kWords                      words in a vector
//   Lanes::kShortRow                   rows of fewer words go a word at a time
//   Lanes::Vector                      the vector type
//   Lanes::Load(p), Lanes::Store(p, v) a whole vector
//   Lanes::LoadFirst(p, k),
//   Lanes::StoreFirst(p, v, k)         its first k words (k < kWords); the others read as 0
//   Lanes::Step(v, mask, carry, k)     one step of the recurrence over the first k words of v
//
// Within a vector, the carries of a step resolve at once from two masks of its words: g, the
// words whose sum V + (V & M) overflowed, and p, the words whose sum is all ones, which pass a
// carry on. The carry into each word is then the bits of ((g << 1) | carry in) + p that differ
// from p (no word is in both: a sum that overflowed is at most 2^64 - 2), and the carry out is
// the bit above the last word. So the chain from one vector to the next is three integer
// operations, and the fused steps of one sweep run four such chains side by side.
//
// Included, inside the region that compiles the functions for the instruction set, by the file
// that defines `Lanes`.
#pragma once

#include "kernel.h"

#include <array>
#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>

namespace lcs::vector_sweep {

// The branches below are choices fixed in each instantiation (steps
// 1-4, keep mode, whole or short vector) that an unoptimised build leaves as tests in every
// inlined copy, one side dead by construction; coverage counts their lines, not those.
// GCOVR_EXCL_BR_START

// The same contract as lcs::Sweep. The steps are skewed: while step 0 sweeps vector j, step s
// sweeps vector j - s, so that the steps of one round do not wait on each other; a round
// handles the vector that is short (the row's last, when its words do not fill one) with
// masked loads and stores.
//
// One function on purpose: held as members of a class, the rows between the steps went to the
// stack (GCC 12 spilled 27 vectors where this form keeps them in registers).
template <class Lanes, std::size_t Steps, bool kKeepEach>
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
[[gnu::always_inline]] inline void Sweep(const Word* from, Word* to, std::size_t stride,
                                         const std::array<const Word*, Steps>& masks,
                                         std::size_t words, Carries& carries) {
    static_assert(Steps >= 1 && Steps <= kFusedSteps);
    constexpr std::size_t kWords = Lanes::kWords;
    using Vector = typename Lanes::Vector;
    const std::size_t whole = words / kWords;
    const std::size_t rest = words % kWords;
    const std::size_t vectors = whole + (rest != 0 ? 1 : 0);
    std::array<unsigned, Steps> carry{};
    for (std::size_t s = 0; s < Steps; ++s) {
        carry[s] = carries[s];
    }
    // in[s].v: the row that step s sweeps next, for s >= 1 (in a struct: the vector types carry
    // attributes that a template argument would drop).
    struct Held {
        Vector v;
    };
    std::array<Held, Steps> in{};
    // Step s over vector `vector`; `kShort` for the short one.
    const auto step = [&](std::size_t s, std::size_t vector, auto short_one)
        __attribute__((always_inline)) {
        constexpr bool kShort = decltype(short_one)::value;
        const std::size_t w = vector * kWords;
        Vector v;
        if constexpr (kShort) {
            v = Lanes::Step(s == 0 ? Lanes::LoadFirst(from + w, rest) : in[s].v,
                            Lanes::LoadFirst(masks[s] + w, rest), carry[s], rest);
        } else {
            v = Lanes::Step(s == 0 ? Lanes::Load(from + w) : in[s].v, Lanes::Load(masks[s] + w),
                            carry[s], kWords);
        }
        if (kKeepEach || s + 1 == Steps) {
            Word* const at = to + (kKeepEach ? s * stride : 0) + w;
            if constexpr (kShort) {
                Lanes::StoreFirst(at, v, rest);
            } else {
                Lanes::Store(at, v);
            }
        }
        if (s + 1 < Steps) {
            in[s + 1].v = v;
        }
    };
    // A round with each step's vector checked: the first and last rounds.
    const auto checked_round = [&](std::size_t round) __attribute__((always_inline)) {
        for (std::size_t s = Steps; s-- > 0;) {
            if (round >= s && round - s < vectors) {
                if (round - s == whole) {
                    step(s, whole, std::true_type{});
                } else {
                    step(s, round - s, std::false_type{});
                }
            }
        }
    };
    std::size_t round = 0;
    for (; round < std::min(Steps - 1, vectors); ++round) {
        checked_round(round);
    }
    for (; round < whole; ++round) {
        for (std::size_t s = Steps; s-- > 0;) {
            step(s, round - s, std::false_type{});
        }
    }
    for (; round < vectors + Steps - 1; ++round) {
        checked_round(round);
    }
    for (std::size_t s = 0; s < Steps; ++s) {
        carries[s] = static_cast<Carry>(carry[s]);
    }
}

// A sweep of as many steps as there are masks, as a SomeSweep. Rows shorter than
// Lanes::kShortRow words are swept a word at a time (lcs::Sweep, compiled here for the same
// instructions): for them the vectors' setup and masked ends cost more than they gain.
template <class Lanes, bool kKeepEach>
[[gnu::always_inline]] inline void SweepSome(const Word* from, Word* to, std::size_t stride,
                                             std::span<const Word* const> masks, std::size_t words,
                                             Carries& carries) {
    WithFixedSteps(masks, [&](const auto& fixed) {
        constexpr std::size_t kSteps = std::tuple_size_v<std::remove_cvref_t<decltype(fixed)>>;
        if (words < Lanes::kShortRow) {
            lcs::Sweep<kSteps, kKeepEach>(from, to, stride, fixed, words, carries);
        } else {
            Sweep<Lanes, kSteps, kKeepEach>(from, to, stride, fixed, words, carries);
        }
    });
}

// GCOVR_EXCL_BR_STOP

} // namespace lcs::vector_sweep
