// The kernel's sweeps over vectors of four words, for processors with AVX2; see
// vector_sweep.h. Without a shift of the words across a whole vector, they are moved up a word
// within each 128-bit half, the half below (or the vector below's top half) supplying the low
// word.

#include "kernel/kernel.h"
#include "kernel/kernel_variants.h"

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
#include "kernel/vector_sweep.h"

namespace lcs {

namespace {

// Branches left out of the coverage figure, for the reason vector_sweep.h gives.
// GCOVR_EXCL_BR_START
struct Avx2Lanes {
    static constexpr std::size_t kShortRow = 32;
    // Two steps a sweep keep their vectors in the sixteen registers (kernel.h gives the
    // figures against one, three and four); Avx2OneStep below for the sweeps that keep every row.
    static constexpr std::size_t kFusedSteps = 2;
    static constexpr std::size_t kWords = 4;
    using Vector = __m256i;
    using LaneMask = __m256i; // all ones in the words chosen

    [[gnu::always_inline]] static LaneMask AllLanes() { return _mm256_set1_epi64x(-1); }
    [[gnu::always_inline]] static LaneMask FirstLanes(std::size_t count) {
        // Word k is chosen where k < count: compared as signed numbers.
        return _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(count)),
                                  _mm256_setr_epi64x(0, 1, 2, 3));
    }
    [[gnu::always_inline]] static Vector Load(const Word* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    [[gnu::always_inline]] static Vector LoadLanes(const Word* at, LaneMask lanes) {
        return _mm256_maskload_epi64(reinterpret_cast<const long long*>(at), lanes);
    }
    [[gnu::always_inline]] static void StoreLanes(Word* at, Vector v, LaneMask lanes) {
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(at), lanes, v);
    }
    [[gnu::always_inline]] static Vector Zero() { return _mm256_setzero_si256(); }
    [[gnu::always_inline]] static Vector Set(Word word) {
        return _mm256_set1_epi64x(static_cast<long long>(word));
    }
    [[gnu::always_inline]] static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    [[gnu::always_inline]] static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    [[gnu::always_inline]] static Vector Add(Vector a, Vector b) { return _mm256_add_epi64(a, b); }
    [[gnu::always_inline]] static Vector OrAndNot(Vector a, Vector b, Vector c) {
        return _mm256_or_si256(a, _mm256_andnot_si256(c, b));
    }
    [[gnu::always_inline]] static Vector MovedUp(Vector top_bits, Vector below) {
        // Words 2, 3 of `below` and 0, 1 of top_bits, then each 128-bit half shifted down a
        // word with the half above it: words 3 of `below`, 0, 1, 2 of top_bits.
        constexpr int kHalves = 0x21;
        const Vector halves = _mm256_permute2x128_si256(below, top_bits, kHalves);
        return _mm256_srli_epi64(_mm256_alignr_epi8(top_bits, halves, sizeof(Word)), kWordBits - 1);
    }
    [[gnu::always_inline]] static unsigned TopBits(Vector v) {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(v)));
    }
    [[gnu::always_inline]] static bool AnyTopBit(Vector v) { return TopBits(v) != 0; }
};

// The sweeps that keep every row take one step at a time. With two, the blocks of 186 words
// that 14 helpers recompute at once for the walk inside a band (lines of 10^6 bytes with 10,000
// edits) took 367 us each against 253, and the walk 31-36 ms against 20-24, though on one core
// two steps take 0.94 of one step's time; over whole rows the walk took the same time.
struct Avx2OneStep : Avx2Lanes {
    static constexpr std::size_t kFusedSteps = 1;
};

void SweepKeepingEachAvx2(const Word* from, Word* to, std::size_t stride,
                          std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    vector_sweep::SweepSome<Avx2OneStep, true>(from, to, stride, masks, words, carries);
}

void SweepKeepingLastAvx2(const Word* from, Word* to, std::size_t stride,
                          std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    vector_sweep::SweepSome<Avx2Lanes, false>(from, to, stride, masks, words, carries);
}

// GCOVR_EXCL_BR_STOP

void SweepHeldAvx2(Word* row, std::size_t words, std::span<const Word* const> step_masks,
                   std::span<Carry> carries) {
    SweepHeldWords(row, words, step_masks, carries);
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
    return {"avx2",
            HasAvx2,
            SweepKeepingEachAvx2,
            SweepKeepingLastAvx2,
            SweepHeldAvx2,
            kMostHeldWords,
            MatchWordsAvx2,
            kMostMatchedBytes,
            KernelVariant::Bands::few_bytes};
}

} // namespace lcs

#endif
