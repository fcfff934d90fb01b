// The kernel's sweeps over vectors of four words, for processors with AVX2; see
// vector_sweep.h. AVX2 has no mask registers: the two masks of a vector come out of its
// comparisons one bit per word, and the words a carry reaches go back into a vector through a
// table of the sixteen patterns.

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

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi")
#endif

// Everything vector_sweep.h includes is included above, so that the region holds only its own
// functions.
#include "vector_sweep.h"

namespace lcs {

namespace {

// All ones in word k of pattern b exactly where bit k of b is set.
constexpr std::array<std::array<long long, 4>, 16> kCarryPatterns = [] {
    std::array<std::array<long long, 4>, 16> patterns{};
    for (std::size_t b = 0; b < patterns.size(); ++b) {
        for (std::size_t k = 0; k < 4; ++k) {
            patterns[b][k] = ((b >> k) & 1U) != 0 ? -1 : 0;
        }
    }
    return patterns;
}();

// Branches left out of the coverage figure, for the reason vector_sweep.h gives.
// GCOVR_EXCL_BR_START
struct Avx2Lanes {
    static constexpr std::size_t kShortRow = 96;
    static constexpr std::size_t kWords = 4;
    using Vector = __m256i;

    [[gnu::always_inline]] static Vector Load(const Word* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    [[gnu::always_inline]] static void Store(Word* at, Vector v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
    }
    [[gnu::always_inline]] static Vector First(std::size_t count) {
        return _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(kCarryPatterns[(1U << count) - 1].data()));
    }
    [[gnu::always_inline]] static Vector LoadFirst(const Word* at, std::size_t count) {
        return _mm256_maskload_epi64(reinterpret_cast<const long long*>(at), First(count));
    }
    [[gnu::always_inline]] static void StoreFirst(Word* at, Vector v, std::size_t count) {
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(at), First(count), v);
    }
    [[gnu::always_inline]] static unsigned Bits(Vector words) {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(words)));
    }
    [[gnu::always_inline]] static Vector Step(Vector v, Vector mask, unsigned& carry,
                                              std::size_t count) {
        const Vector ones = _mm256_set1_epi64x(-1);
        const Vector top = _mm256_set1_epi64x(std::numeric_limits<long long>::min());
        const Vector sum = _mm256_add_epi64(v, _mm256_and_si256(v, mask));
        // v > sum as unsigned words: as signed ones with their top bits flipped.
        const unsigned overflowed =
            Bits(_mm256_cmpgt_epi64(_mm256_xor_si256(v, top), _mm256_xor_si256(sum, top)));
        const unsigned all_ones = Bits(_mm256_cmpeq_epi64(sum, ones));
        const unsigned resolved = ((overflowed << 1) | carry) + all_ones;
        carry = (resolved >> count) & 1U;
        const Vector carried_into = _mm256_loadu_si256(
            reinterpret_cast<const __m256i*>(kCarryPatterns[(resolved ^ all_ones) & 15U].data()));
        const Vector carried = _mm256_sub_epi64(sum, carried_into);
        return _mm256_or_si256(carried, _mm256_andnot_si256(mask, v));
    }
};

void SweepKeepingEachAvx2(const Word* from, Word* to, std::size_t stride,
                          std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    vector_sweep::SweepSome<Avx2Lanes, true>(from, to, stride, masks, words, carries);
}

void SweepKeepingLastAvx2(const Word* from, Word* to, std::size_t stride,
                          std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    vector_sweep::SweepSome<Avx2Lanes, false>(from, to, stride, masks, words, carries);
}

// GCOVR_EXCL_BR_STOP

void SweepHeldAvx2(Word* row, std::size_t words, std::span<const Word* const> step_masks) {
    SweepHeldWords(row, words, step_masks);
}

void MatchWordsAvx2(std::string_view S2, std::span<const unsigned char> byte_of, std::size_t first,
                    std::size_t end, Word* masks, std::size_t span) {
    MatchWords(S2, byte_of, first, end, masks, span);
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

bool HasAvx2() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
}

} // namespace

KernelVariant Avx2Kernel() {
    return {"avx2",        HasAvx2,        SweepKeepingEachAvx2, SweepKeepingLastAvx2,
            SweepHeldAvx2, kMostHeldWords, MatchWordsAvx2,       kMostMatchedBytes};
}

} // namespace lcs

#endif
