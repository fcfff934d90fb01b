// The kernel's sweeps over vectors of eight words, for processors with AVX-512 (the
// foundation instructions and DQ's move of the words' top bits to a mask).

#include "kernel.h"
#include "kernel_variants.h"

#ifdef NEW_KERNEL_X86_64

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512bw,bmi"))),             \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512bw,bmi")
#endif

namespace lcs {

namespace {

// The branches below are choices fixed in each instantiation (steps 1-4, keep mode, the number
// of vectors) that an unoptimised build leaves as tests in every inlined copy, one side dead by
// construction; coverage counts their lines, not those.
// GCOVR_EXCL_BR_START
constexpr std::size_t kLanes = 8; // words in a vector
// Rows of fewer words go a word at a time.
constexpr std::size_t kShortRow = 16;
constexpr __mmask8 kAllLanes = 0xff;

[[gnu::always_inline]] inline __mmask8 FirstLanes(std::size_t count) {
    return static_cast<__mmask8>((1U << count) - 1);
}

// (The maskz forms with every lane set below are the plain instructions, which GCC 12 warns
// about as reading an undefined vector.)

// The top bit of each word moved up a word, as 0 or 1; the lowest word gets the top one of
// `below`.
[[gnu::always_inline]] inline __m512i MovedUp(__m512i top_bits, __m512i below) {
    return _mm512_maskz_srli_epi64(
        kAllLanes, _mm512_maskz_alignr_epi64(kAllLanes, top_bits, below, kLanes - 1),
        kWordBits - 1);
}

// The top bits of the words where a + b overflowed, b being 0 or 1 (a is the sum before).
[[gnu::always_inline]] inline __m512i Overflowed(__m512i after, __m512i before) {
    return _mm512_maskz_andnot_epi64(kAllLanes, after, before);
}

[[gnu::always_inline]] inline bool AnyTopBit(__m512i words) {
    return _mm512_movepi64_mask(words) != 0;
}

// One step over one vector of a row, its carries found without mask registers: the carry out
// of each word's V + (V & M) is the top bit of (V & M) | (V & ~sum), and the carries into the
// words are those bits moved up a word, the lowest word's from the vector below. Adding them
// overflows only in a word that was all ones with no match; such carries are moved up again
// (Resolve) until none is left. `total` gathers the carries out of the words, the vector's
// carry out being the top word's (or that of the last word swept, in a short vector).
struct VectorStep {
    __m512i v;
    __m512i mask;
    __m512i before; // the sum before the last carries were added
    __m512i sum;
    __m512i total;

    [[gnu::always_inline]] void Begin(__m512i row, __m512i masks, __m512i carry_below) {
        v = row;
        mask = masks;
        const __m512i matched = _mm512_and_si512(v, mask);
        before = _mm512_add_epi64(v, matched);
        total = _mm512_ternarylogic_epi64(matched, v, before, 0xf4);
        sum = _mm512_add_epi64(before, MovedUp(total, carry_below));
    }
    // A step with nothing to do: no carries are left to move.
    [[gnu::always_inline]] void Idle() {
        before = _mm512_setzero_si512();
        sum = before;
        total = before;
    }
    // `others` and the carries of the last addition that are still to move (their top bits).
    [[nodiscard]] __m512i LeftOr(__m512i others) const {
        return _mm512_ternarylogic_epi64(others, before, sum, 0xf4);
    }
    // Moves them up within the vector, and counts them in `total`.
    [[gnu::always_inline]] void Resolve() {
        const __m512i left = LeftOr(_mm512_setzero_si512());
        total = _mm512_or_si512(total, left);
        before = sum;
        sum = _mm512_add_epi64(before, MovedUp(left, _mm512_setzero_si512()));
    }
    [[nodiscard]] __m512i Row() const { return _mm512_ternarylogic_epi64(sum, v, mask, 0xf4); }
};

// The same contract as lcs::Sweep, over vectors. The steps are skewed: while step 0 sweeps
// vector j, step s sweeps vector j - s, so that the steps of a round do not wait on each other,
// and the carries still to move are tested once for all of them. The first and last rounds,
// where some steps are idle or on the short vector, load and store under masks.
template <std::size_t Steps, bool kKeepEach>
[[gnu::always_inline]] inline void SweepVectors(const Word* from, Word* to, std::size_t stride,
                                                const std::array<const Word*, Steps>& masks,
                                                std::size_t words, Carries& carries) {
    static_assert(Steps >= 1 && Steps <= kFusedSteps);
    const std::size_t whole = words / kLanes;
    const std::size_t rest = words % kLanes;
    const std::size_t vectors = whole + (rest != 0 ? 1 : 0);
    // A vector in a struct: the vector type carries attributes that a template argument drops.
    struct Held {
        __m512i v;
    };
    std::array<Held, Steps> in{};    // the row step s sweeps next, for s >= 1
    std::array<Held, Steps> below{}; // the carries out of the vector step s swept last
    for (std::size_t s = 0; s < Steps; ++s) {
        below[s].v = _mm512_set1_epi64(carries[s] != 0 ? std::numeric_limits<long long>::min() : 0);
    }
    // Round `round`; with `kChecked`, each step's vector is checked and loaded under a mask.
    const auto sweep_round = [&]<bool kChecked>(std::size_t round) __attribute__((always_inline)) {
        [&]<std::size_t... s>(std::index_sequence<s...>) __attribute__((always_inline)) {
            std::array<__mmask8, Steps> lanes{};
            std::array<VectorStep, Steps> step;
            const auto begin = [&](std::size_t t) __attribute__((always_inline)) {
                if (!kChecked) {
                    lanes[t] = kAllLanes;
                    step[t].Begin(t == 0 ? _mm512_loadu_si512(from + round * kLanes) : in[t].v,
                                  _mm512_loadu_si512(masks[t] + (round - t) * kLanes), below[t].v);
                    return;
                }
                if (round < t || round - t >= vectors) {
                    lanes[t] = 0;
                    step[t].Idle();
                    return;
                }
                lanes[t] = round - t == whole ? FirstLanes(rest) : kAllLanes;
                step[t].Begin(t == 0 ? _mm512_maskz_loadu_epi64(lanes[t], from + round * kLanes)
                                     : in[t].v,
                              _mm512_maskz_loadu_epi64(lanes[t], masks[t] + (round - t) * kLanes),
                              below[t].v);
            };
            (begin(s), ...);
            const auto left = [&] __attribute__((always_inline)) {
                __m512i any = _mm512_setzero_si512();
                ((any = step[s].LeftOr(any)), ...);
                return any;
            };
            while (AnyTopBit(left())) {
                (step[s].Resolve(), ...);
            }
            // A step with no vector this round leaves everything as it was.
            const auto finish = [&](std::size_t t) __attribute__((always_inline)) {
                if (lanes[t] == 0) {
                    return;
                }
                below[t].v = step[t].total;
                const __m512i row = step[t].Row();
                if (kKeepEach || t + 1 == Steps) {
                    _mm512_mask_storeu_epi64(
                        to + (kKeepEach ? t * stride : 0) + (round - t) * kLanes, lanes[t], row);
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
    const unsigned last_word = rest != 0 ? rest - 1 : kLanes - 1;
    for (std::size_t s = 0; s < Steps; ++s) {
        carries[s] = static_cast<Carry>((_mm512_movepi64_mask(below[s].v) >> last_word) & 1U);
    }
}

// A sweep of as many steps as there are masks. Rows shorter than kShortRow words are swept a word
// at a time (lcs::Sweep, compiled here for the same instructions): for them the vectors' setup
// and masked ends cost more than they gain.
template <bool kKeepEach>
[[gnu::always_inline]] inline void SweepSomeVectors(const Word* from, Word* to, std::size_t stride,
                                                    std::span<const Word* const> masks,
                                                    std::size_t words, Carries& carries) {
    WithFixedSteps(masks, [&](const auto& fixed) {
        constexpr std::size_t kSteps = std::tuple_size_v<std::remove_cvref_t<decltype(fixed)>>;
        if (words < kShortRow) {
            lcs::Sweep<kSteps, kKeepEach>(from, to, stride, fixed, words, carries);
        } else {
            SweepVectors<kSteps, kKeepEach>(from, to, stride, fixed, words, carries);
        }
    });
}

void SweepKeepingEachAvx512(const Word* from, Word* to, std::size_t stride,
                            std::span<const Word* const> masks, std::size_t words,
                            Carries& carries) {
    SweepSomeVectors<true>(from, to, stride, masks, words, carries);
}

void SweepKeepingLastAvx512(const Word* from, Word* to, std::size_t stride,
                            std::span<const Word* const> masks, std::size_t words,
                            Carries& carries) {
    SweepSomeVectors<false>(from, to, stride, masks, words, carries);
}

// GCOVR_EXCL_BR_STOP

// A row of `Vectors` vectors held in registers through one step for each mask, the last vector
// holding words - 8 * (Vectors - 1) of the row's words (the lanes above them are never stored).
// No mask register is on the carry chain: the carry out of each word's V + (V & M) is the top
// bit of (V & M) | (V & ~sum), and the carries into the words are those bits moved up a word
// (valignq). Adding them overflows only in a word that was all ones with no match, and such a
// carry is moved up again, until none is left. So a step costs a few vector operations a
// vector and one test of what is left, however the carries run.
template <std::size_t Vectors>
[[gnu::always_inline]] inline void SweepHeldVectors(Word* row, std::size_t words,
                                                    std::span<const Word* const> step_masks) {
    constexpr std::size_t kLast = Vectors - 1;
    // A vector in a struct: the vector type carries attributes that a template argument drops.
    struct Held {
        __m512i v;
    };
    using Row = std::array<Held, Vectors>;
    const __mmask8 last = FirstLanes(words - kLast * kLanes);
    const auto load = [&](const Word* at, std::size_t j) __attribute__((always_inline)) {
        return Held{j < kLast ? _mm512_loadu_si512(at + j * kLanes)
                              : _mm512_maskz_loadu_epi64(last, at + j * kLanes)};
    };
    [&]<std::size_t... j>(std::index_sequence<j...>) __attribute__((always_inline)) {
        Row v{load(row, j)...};
        for (const Word* masks : step_masks) {
            const Row mask{load(masks, j)...};
            Row sum{Held{_mm512_and_si512(v[j].v, mask[j].v)}...};
            Row carried{Held{_mm512_ternarylogic_epi64(
                sum[j].v, v[j].v, _mm512_add_epi64(v[j].v, sum[j].v), 0xf4)}...};
            ((sum[j].v = _mm512_add_epi64(v[j].v, sum[j].v)), ...);
            for (;;) {
                // The carries into each word: those out of the word below, and into the lowest
                // word of a vector the top one of the vector below (none into the row).
                // (The maskz forms with every lane set are the plain instructions, which GCC 12
                // warns about as reading an undefined vector.)
                const Row into{Held{MovedUp(carried[j].v, j == 0 ? _mm512_setzero_si512()
                                                                 : carried[j - (j > 0)].v)}...};
                __m512i left = _mm512_setzero_si512();
                ((carried[j].v = Overflowed(_mm512_add_epi64(sum[j].v, into[j].v), sum[j].v),
                  sum[j].v = _mm512_add_epi64(sum[j].v, into[j].v),
                  left = _mm512_or_si512(left, carried[j].v)),
                 ...);
                if (!AnyTopBit(left)) {
                    break;
                }
            }
            ((v[j].v = _mm512_ternarylogic_epi64(sum[j].v, v[j].v, mask[j].v, 0xf4)), ...);
        }
        ((j < kLast ? _mm512_storeu_si512(row + j * kLanes, v[j].v)
                    : _mm512_mask_storeu_epi64(row + j * kLanes, last, v[j].v)),
         ...);
    }
    (std::make_index_sequence<Vectors>{});
}

// MatchWords for any number of bytes: the 64 bytes of S2 behind a word are put in the order of
// the word's bits (the bytes of each 128-bit lane reversed, then the lanes), and compared with
// each byte at once, the comparison's mask being the mask word.
void MatchWordsAvx512(std::string_view S2, std::span<const unsigned char> byte_of,
                      std::size_t first, std::size_t end, Word* masks, std::size_t span) {
    const __m512i reversed_in_lanes =
        _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f);
    constexpr int kLanesReversed = 0x1b; // 128-bit lanes 3, 2, 1, 0
    for (std::size_t word = first; word < end; ++word) {
        const __m512i bytes = _mm512_loadu_si512(S2.data() + S2.size() - kWordBits * (word + 1));
        const __m512i in_lanes = _mm512_shuffle_epi8(bytes, reversed_in_lanes);
        const __m512i in_order =
            _mm512_maskz_shuffle_i64x2(kAllLanes, in_lanes, in_lanes, kLanesReversed);
        for (std::size_t s = 1; s <= byte_of.size(); ++s) {
            masks[s * span + (word - first)] = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(
                in_order, _mm512_set1_epi8(static_cast<char>(byte_of[s - 1]))));
        }
    }
}

// The widest row the vectors hold: four vectors, with their masks, sums and carries, fill the
// registers.
constexpr std::size_t kMostHeldVectors = 4;

// Rows of at most kMostHeldWords words go a word at a time, as in the other variants: there a
// step's latency through one vector costs more than the words' chain.
void SweepHeldAvx512(Word* row, std::size_t words, std::span<const Word* const> step_masks) {
    if (words <= kMostHeldWords) {
        SweepHeldWords(row, words, step_masks);
        return;
    }
    const std::size_t vectors = (words + kLanes - 1) / kLanes;
    [&]<std::size_t... k>(std::index_sequence<k...>) __attribute__((always_inline)) {
        static_cast<void>(
            ((vectors == k + 1 ? (SweepHeldVectors<k + 1>(row, words, step_masks), true) : false) ||
             ...));
    }
    (std::make_index_sequence<kMostHeldVectors>{});
}

} // namespace

} // namespace lcs

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace lcs {

namespace {

bool HasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi");
}

} // namespace

KernelVariant Avx512Kernel() {
    return {"avx-512",
            HasAvx512,
            SweepKeepingEachAvx512,
            SweepKeepingLastAvx512,
            SweepHeldAvx512,
            kMostHeldVectors * kLanes,
            MatchWordsAvx512,
            std::numeric_limits<std::size_t>::max()}; // any number of bytes
}

} // namespace lcs

#endif
