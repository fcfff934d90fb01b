// The kernel's sweeps over vectors of eight words, for processors with AVX-512 (the
// foundation instructions and their 8-bit mask registers); see vector_sweep.h.

#include "kernel.h"
#include "kernel_variants.h"

#ifdef NEW_KERNEL_X86_64

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <span>
#include <tuple>
#include <type_traits>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,bmi")
#endif

// Everything vector_sweep.h includes is included above, so that the region holds only its own
// functions.
#include "vector_sweep.h"

namespace lcs {

namespace {

// Branches left out of the coverage figure, for the reason vector_sweep.h gives.
// GCOVR_EXCL_BR_START
struct Avx512Lanes {
    static constexpr std::size_t kShortRow = 16;
    static constexpr std::size_t kWords = 8;
    using Vector = __m512i;

    [[gnu::always_inline]] static Vector Load(const Word* at) { return _mm512_loadu_si512(at); }
    [[gnu::always_inline]] static void Store(Word* at, Vector v) { _mm512_storeu_si512(at, v); }
    [[gnu::always_inline]] static __mmask8 First(std::size_t count) {
        return static_cast<__mmask8>((1U << count) - 1);
    }
    [[gnu::always_inline]] static Vector LoadFirst(const Word* at, std::size_t count) {
        return _mm512_maskz_loadu_epi64(First(count), at);
    }
    [[gnu::always_inline]] static void StoreFirst(Word* at, Vector v, std::size_t count) {
        _mm512_mask_storeu_epi64(at, First(count), v);
    }
    [[gnu::always_inline]] static Vector Step(Vector v, Vector mask, unsigned& carry,
                                              std::size_t count) {
        const Vector ones = _mm512_set1_epi64(-1);
        const Vector sum = _mm512_add_epi64(v, _mm512_and_si512(v, mask));
        const unsigned overflowed = _cvtmask8_u32(_mm512_cmplt_epu64_mask(sum, v));
        const unsigned all_ones = _cvtmask8_u32(_mm512_cmpeq_epi64_mask(sum, ones));
        // At most 2 * 255 + 1: the carry out is bit 8 of a whole vector's sum.
        const unsigned resolved = ((overflowed << 1) | carry) + all_ones;
        carry = count == kWords ? resolved >> kWords : (resolved >> count) & 1U;
        const auto carried_into = static_cast<__mmask8>(resolved ^ all_ones);
        // sum - (-1) in the words a carry reaches, then sum | (v & ~mask).
        const Vector carried = _mm512_mask_sub_epi64(sum, carried_into, sum, ones);
        return _mm512_ternarylogic_epi64(carried, v, mask, 0xf4);
    }
};

void SweepKeepingEachAvx512(const Word* from, Word* to, std::size_t stride,
                            std::span<const Word* const> masks, std::size_t words,
                            Carries& carries) {
    vector_sweep::SweepSome<Avx512Lanes, true>(from, to, stride, masks, words, carries);
}

void SweepKeepingLastAvx512(const Word* from, Word* to, std::size_t stride,
                            std::span<const Word* const> masks, std::size_t words,
                            Carries& carries) {
    vector_sweep::SweepSome<Avx512Lanes, false>(from, to, stride, masks, words, carries);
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
    constexpr std::size_t kLanes = Avx512Lanes::kWords;
    constexpr std::size_t kLast = Vectors - 1;
    // A vector in a struct: the vector type carries attributes that a template argument drops.
    struct Held {
        __m512i v;
    };
    using Row = std::array<Held, Vectors>;
    const __mmask8 last = Avx512Lanes::First(words - kLast * kLanes);
    constexpr __mmask8 kAllLanes = 0xff;
    const auto load = [&](const Word* at, std::size_t j) __attribute__((always_inline)) {
        return Held{j < kLast ? Avx512Lanes::Load(at + j * kLanes)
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
                const Row into{Held{_mm512_maskz_srli_epi64(
                    kAllLanes,
                    _mm512_maskz_alignr_epi64(
                        kAllLanes, carried[j].v,
                        j == 0 ? _mm512_setzero_si512() : carried[j - (j > 0)].v, kLanes - 1),
                    kWordBits - 1)}...};
                __m512i left = _mm512_setzero_si512();
                ((carried[j].v = _mm512_maskz_andnot_epi64(
                      kAllLanes, _mm512_add_epi64(sum[j].v, into[j].v), sum[j].v),
                  sum[j].v = _mm512_add_epi64(sum[j].v, into[j].v),
                  left = _mm512_or_si512(left, carried[j].v)),
                 ...);
                if (_mm512_movepi64_mask(left) == 0) {
                    break;
                }
            }
            ((v[j].v = _mm512_ternarylogic_epi64(sum[j].v, v[j].v, mask[j].v, 0xf4)), ...);
        }
        ((j < kLast ? Avx512Lanes::Store(row + j * kLanes, v[j].v)
                    : _mm512_mask_storeu_epi64(row + j * kLanes, last, v[j].v)),
         ...);
    }
    (std::make_index_sequence<Vectors>{});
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
    const std::size_t vectors = (words + Avx512Lanes::kWords - 1) / Avx512Lanes::kWords;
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
           __builtin_cpu_supports("bmi");
}

} // namespace

KernelVariant Avx512Kernel() {
    return {"avx-512",
            HasAvx512,
            SweepKeepingEachAvx512,
            SweepKeepingLastAvx512,
            SweepHeldAvx512,
            kMostHeldVectors * Avx512Lanes::kWords};
}

} // namespace lcs

#endif
