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

void SweepHeldAvx512(Word* row, std::size_t words, std::span<const Word* const> step_masks) {
    SweepHeldWords(row, words, step_masks);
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
    return {"avx-512", HasAvx512, SweepKeepingEachAvx512, SweepKeepingLastAvx512, SweepHeldAvx512};
}

} // namespace lcs

#endif
