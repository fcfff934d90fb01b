// The word-level kernel of the bit-parallel recurrence: one step of a row per line character,
// several steps fused per sweep over the words, and the population counts the walk needs.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace lcs {

using Word = std::uint64_t;
constexpr std::size_t kWordBits = 64;

constexpr std::size_t WordsFor(std::size_t bits) {
    return (bits + kWordBits - 1) / kWordBits;
}

// One word of one step: V' = (V + (V & M) + carry in) | (V & ~M). The carry chain is the
// cost; on x86-64 the add-with-carry instruction keeps it short.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
using Carry = unsigned char;
inline Word Step(Word v, Word mask, Carry& carry) {
    unsigned long long sum = 0;
    carry = _addcarry_u64(carry, v, v & mask, &sum);
    return sum | (v & ~mask);
}
#else
using Carry = Word;
inline Word Step(Word v, Word mask, Carry& carry) {
    const Word partial = v + (v & mask);
    const Word sum = partial + carry;
    carry = static_cast<Word>(partial < v) | static_cast<Word>(sum < partial);
    return sum | (v & ~mask);
}
#endif

constexpr std::size_t kFusedSteps = 4;

// Applies `Steps` consecutive lines of S1 (their masks in order) to the row `from` in one
// sweep over its words. The carry chains of the steps are independent of each other, so
// fusing them keeps the processor busy and reads and writes each word once for all of them.
// With `kKeepEach`, the row after step s goes to to + s * stride; otherwise only the last
// row is written, to `to` (which may be `from`). `carries` holds each step's carry into the
// first word and receives its carry out of the last, so that a row can be swept in strips of
// words, the strip below first; a whole row starts with no carry.
using Carries = std::array<Carry, kFusedSteps>;

template <std::size_t Steps, bool kKeepEach>
void Sweep(const Word* from, Word* to, std::size_t stride,
           const std::array<const Word*, Steps>& masks, std::size_t words, Carries& carries) {
    static_assert(Steps >= 1 && Steps <= 4);
    // Written out step by step so that each carry lives in a register of its own.
    const Word* mask0 = masks[0];
    // A step beyond `Steps` reads the last mask here and is never applied.
    const Word* mask1 = masks[std::min<std::size_t>(1, Steps - 1)];
    const Word* mask2 = masks[std::min<std::size_t>(2, Steps - 1)];
    const Word* mask3 = masks[std::min<std::size_t>(3, Steps - 1)];
    Carry carry0 = carries[0];
    Carry carry1 = carries[1];
    Carry carry2 = carries[2];
    Carry carry3 = carries[3];
    for (std::size_t w = 0; w < words; ++w) {
        Word v = Step(from[w], mask0[w], carry0);
        if constexpr (kKeepEach) {
            to[w] = v;
        }
        if constexpr (Steps > 1) {
            v = Step(v, mask1[w], carry1);
            if constexpr (kKeepEach) {
                to[stride + w] = v;
            }
        }
        if constexpr (Steps > 2) {
            v = Step(v, mask2[w], carry2);
            if constexpr (kKeepEach) {
                to[2 * stride + w] = v;
            }
        }
        if constexpr (Steps > 3) {
            v = Step(v, mask3[w], carry3);
            if constexpr (kKeepEach) {
                to[3 * stride + w] = v;
            }
        }
        if constexpr (!kKeepEach) {
            to[w] = v;
        }
    }
    carries = {carry0, carry1, carry2, carry3};
}

template <bool kKeepEach>
void SweepSome(const Word* from, Word* to, std::size_t stride, std::span<const Word* const> masks,
               std::size_t words, Carries& carries) {
    switch (masks.size()) {
    case 1:
        Sweep<1, kKeepEach>(from, to, stride, {masks[0]}, words, carries);
        break;
    case 2:
        Sweep<2, kKeepEach>(from, to, stride, {masks[0], masks[1]}, words, carries);
        break;
    case 3:
        Sweep<3, kKeepEach>(from, to, stride, {masks[0], masks[1], masks[2]}, words, carries);
        break;
    case 4:
        Sweep<4, kKeepEach>(from, to, stride, {masks[0], masks[1], masks[2], masks[3]}, words,
                            carries);
        break;
    default:
        break;
    }
}

// Advances `row` in place over rows first .. last-1 of the bottom-up computation (row t

// The set bits of words[0 .. count-1]. Always inlined, so that it compiles to whatever
// population count the function that calls it may use.
[[gnu::always_inline]] inline std::size_t CountSetBits(const Word* words, std::size_t count) {
    std::size_t set = 0;
    for (std::size_t w = 0; w < count; ++w) {
        set += static_cast<std::size_t>(std::popcount(words[w]));
    }
    return set;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same count compiled for the population-count instruction, used where the processor
// has it (practically every x86-64 processor since 2008).
__attribute__((target("popcnt"))) inline std::size_t CountSetBitsWithPopcnt(const Word* words,
                                                                            std::size_t count) {
    return CountSetBits(words, count);
}

inline std::size_t SetBits(const Word* words, std::size_t count) {
    static const bool has_popcnt = __builtin_cpu_supports("popcnt");
    return has_popcnt ? CountSetBitsWithPopcnt(words, count) : CountSetBits(words, count);
}
#else
inline std::size_t SetBits(const Word* words, std::size_t count) {
    return CountSetBits(words, count);
}
#endif

} // namespace lcs
