// The kernel's sweeps over vectors of eight words, for processors with AVX-512 (the
// foundation instructions, DQ's move of the words' top bits to a mask, and BW's byte
// comparisons for the match masks); see vector_sweep.h.

#include "kernel/kernel.h"
#include "kernel/kernel_variants.h"

#ifdef NEW_KERNEL_X86_64

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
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

// Everything vector_sweep.h includes is included above, so that the region holds only its own
// functions.
#include "kernel/vector_sweep.h"

namespace lcs {

namespace {

// Branches left out of the coverage figure, for the reason vector_sweep.h gives.
// GCOVR_EXCL_BR_START
// (The maskz forms with every lane set below are the plain instructions, which GCC 12 warns
// about as reading an undefined vector.)
struct Avx512Lanes {
    static constexpr std::size_t kShortRow = 8;
    static constexpr std::size_t kFusedSteps = lcs::kFusedSteps;
    static constexpr std::size_t kWords = 8;
    using Vector = __m512i;
    using LaneMask = __mmask8;

    [[gnu::always_inline]] static LaneMask AllLanes() { return 0xff; }
    [[gnu::always_inline]] static LaneMask FirstLanes(std::size_t count) {
        return static_cast<LaneMask>((1U << count) - 1);
    }
    [[gnu::always_inline]] static Vector Load(const Word* at) { return _mm512_loadu_si512(at); }
    [[gnu::always_inline]] static Vector LoadLanes(const Word* at, LaneMask lanes) {
        return _mm512_maskz_loadu_epi64(lanes, at);
    }
    [[gnu::always_inline]] static void StoreLanes(Word* at, Vector v, LaneMask lanes) {
        _mm512_mask_storeu_epi64(at, lanes, v);
    }
    [[gnu::always_inline]] static Vector Zero() { return _mm512_setzero_si512(); }
    [[gnu::always_inline]] static Vector Set(Word word) {
        return _mm512_set1_epi64(static_cast<long long>(word));
    }
    [[gnu::always_inline]] static Vector And(Vector a, Vector b) { return _mm512_and_si512(a, b); }
    [[gnu::always_inline]] static Vector Or(Vector a, Vector b) { return _mm512_or_si512(a, b); }
    [[gnu::always_inline]] static Vector Add(Vector a, Vector b) { return _mm512_add_epi64(a, b); }
    [[gnu::always_inline]] static Vector OrAndNot(Vector a, Vector b, Vector c) {
        return _mm512_ternarylogic_epi64(a, b, c, 0xf4);
    }
    [[gnu::always_inline]] static Vector MovedUp(Vector top_bits, Vector below) {
        return _mm512_maskz_srli_epi64(
            AllLanes(), _mm512_maskz_alignr_epi64(AllLanes(), top_bits, below, kWords - 1),
            kWordBits - 1);
    }
    [[gnu::always_inline]] static unsigned TopBits(Vector v) { return _mm512_movepi64_mask(v); }
    [[gnu::always_inline]] static bool AnyTopBit(Vector v) {
        return _kortestz_mask8_u8(_mm512_movepi64_mask(v), _mm512_movepi64_mask(v)) == 0;
    }
};

// A row of `Vectors` vectors held in registers through one step for each mask, the last vector
// holding words - 8 * (Vectors - 1) of the row's words (the lanes above them are never stored).
// The carries move as in vector_sweep.h, each step's from vector to vector at once, so a step
// costs a few vector operations a vector and one test of what is left. The row comes from
// `from` and goes to `to`, after each step with kKeepEach (to + s * stride), else after the
// last. `carries` is empty (no carry into the lowest word, the one out of the highest dropped)
// or holds each step's carry in, which it replaces by the step's carry out.
//
// With kAtOnce the carries into the words are instead found at once, with no test: as the
// carries of one addition of two numbers of a bit per word, the words' carries out of
// V + (V & M) (G) and the words that sum is all ones in (P, which pass a carry on): the carries
// in are ((G | P) + G + carry in) ^ P. That adds a chain through the processor's scalar
// registers to each step, about twice a step's time where carries seldom run on (lines of a
// few byte values), but no mispredicted branch where they often do: between lines of many byte
// values most words have no match for a given byte, and where a row is all ones, as it is past
// where two near-equal lines stop gaining, a carry runs on through every such word.
// (Its branches are fixed at compile time but for the loop of carries left and the steps.)
template <std::size_t Vectors, bool kKeepEach, bool kAtOnce>
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
NEW_SWEEP_BODY void SweepInRegisters(const Word* from, Word* to, std::size_t stride,
                                     std::span<const Word* const> step_masks, std::size_t words,
                                     std::span<Carry> carries) {
    using Lanes = Avx512Lanes;
    constexpr std::size_t kLast = Vectors - 1;
    // A vector in a struct: the vector type carries attributes that a template argument drops.
    struct Held {
        Lanes::Vector v;
    };
    using Row = std::array<Held, Vectors>;
    const std::size_t last_words = words - kLast * Lanes::kWords;
    const Lanes::LaneMask last = Lanes::FirstLanes(last_words);
    const auto load = [&](const Word* at, std::size_t j) __attribute__((always_inline)) {
        return Held{j < kLast ? Lanes::Load(at + j * Lanes::kWords)
                              : Lanes::LoadLanes(at + j * Lanes::kWords, last)};
    };
    static_assert(Vectors * Lanes::kWords < 64, "a step's carries in fit one word");
    const Lanes::Vector ones = Lanes::Set(std::numeric_limits<Word>::max());
    // NOLINTNEXTLINE(readability-function-cognitive-complexity): the two ways of one step
    [&]<std::size_t... j>(std::index_sequence<j...>) __attribute__((always_inline)) {
        const auto store = [&](Word * at, const Row& row) __attribute__((always_inline)) {
            (Lanes::StoreLanes(at + j * Lanes::kWords, row[j].v,
                               j < kLast ? Lanes::AllLanes() : last),
             ...);
        };
        Row v{load(from, j)...};
        for (std::size_t s = 0; s < step_masks.size(); ++s) {
            const Row mask{load(step_masks[s], j)...};
            const Carry carry_in = carries.empty() ? 0 : carries[s];
            Carry carry_out = 0; // out of the row's highest word
            if constexpr (kAtOnce) {
                const Row matched{Held{Lanes::And(v[j].v, mask[j].v)}...};
                const Row before{Held{Lanes::Add(v[j].v, matched[j].v)}...};
                // Bit 8j + k for word k of vector j.
                std::uint64_t generated = 0;
                std::uint64_t passed_on = 0;
                ((generated |=
                  std::uint64_t{Lanes::TopBits(Lanes::OrAndNot(matched[j].v, v[j].v, before[j].v))}
                  << (Lanes::kWords * j),
                  passed_on |= std::uint64_t{_mm512_cmpeq_epi64_mask(before[j].v, ones)}
                               << (Lanes::kWords * j)),
                 ...);
                const std::uint64_t into =
                    ((generated | passed_on) + generated + carry_in) ^ passed_on;
                // Adding a carry is taking away all ones.
                ((v[j].v = Lanes::OrAndNot(
                      _mm512_mask_sub_epi64(before[j].v,
                                            static_cast<__mmask8>(into >> (Lanes::kWords * j)),
                                            before[j].v, ones),
                      v[j].v, mask[j].v)),
                 ...);
                carry_out = static_cast<Carry>((into >> (Lanes::kWords * kLast + last_words)) & 1U);
            } else {
                Row sum{Held{Lanes::And(v[j].v, mask[j].v)}...};
                Row carried{
                    Held{Lanes::OrAndNot(sum[j].v, v[j].v, Lanes::Add(v[j].v, sum[j].v))}...};
                ((sum[j].v = Lanes::Add(v[j].v, sum[j].v)), ...);
                // The carries out of the highest vector's words, over all the additions.
                Lanes::Vector top = carried[kLast].v;
                // The carry into the lowest word, as the top bit of the highest word of a vector.
                Lanes::Vector carry_below = carry_in == 0 ? Lanes::Zero() : ones;
                for (;;) {
                    // The carries into each word: those out of the word below, and into the
                    // lowest word of a vector the top one of the vector below.
                    const Row into{Held{Lanes::MovedUp(
                        carried[j].v, j == 0 ? carry_below : carried[j - (j > 0)].v)}...};
                    carry_below = Lanes::Zero();
                    Lanes::Vector left = Lanes::Zero();
                    ((carried[j].v =
                          Lanes::OrAndNot(Lanes::Zero(), sum[j].v, Lanes::Add(sum[j].v, into[j].v)),
                      sum[j].v = Lanes::Add(sum[j].v, into[j].v),
                      left = Lanes::Or(left, carried[j].v)),
                     ...);
                    top = Lanes::Or(top, carried[kLast].v);
                    if (!Lanes::AnyTopBit(left)) {
                        break;
                    }
                }
                ((v[j].v = Lanes::OrAndNot(sum[j].v, v[j].v, mask[j].v)), ...);
                carry_out = static_cast<Carry>((Lanes::TopBits(top) >> (last_words - 1)) & 1U);
            }
            if (!carries.empty()) {
                carries[s] = carry_out;
            }
            if constexpr (kKeepEach) {
                store(to + s * stride, v);
            }
        }
        if constexpr (!kKeepEach) {
            store(to, v);
        }
    }
    (std::make_index_sequence<Vectors>{});
}

// The widest row the vectors hold: four vectors, with their masks, sums and carries, fill the
// registers.
constexpr std::size_t kMostHeldVectors = 4;

// SweepInRegisters for a row of 1 .. kMostHeldVectors vectors, chosen at run time.
template <bool kKeepEach, bool kAtOnce>
[[gnu::always_inline]] inline void
SweepVectorsInRegisters(const Word* from, Word* to, std::size_t stride,
                        std::span<const Word* const> step_masks, std::size_t words,
                        std::span<Carry> carries) {
    const std::size_t vectors = (words + Avx512Lanes::kWords - 1) / Avx512Lanes::kWords;
    [&]<std::size_t... k>(std::index_sequence<k...>) __attribute__((always_inline)) {
        static_cast<void>(((vectors == k + 1 ? (SweepInRegisters<k + 1, kKeepEach, kAtOnce>(
                                                    from, to, stride, step_masks, words, carries),
                                                true)
                                             : false) ||
                           ...));
    }
    (std::make_index_sequence<kMostHeldVectors>{});
}

// The sweeps of the variants' tables: a row of kShortRow words up to what four vectors hold goes
// through its few steps in registers (kernel_bench 8 12 15 16 21 32: 0.36-0.87 ns a word step,
// against 0.81-1.07 for BMI1 in the same run; through vector_sweep.h 0.68 at 21 words), a longer
// one through vector_sweep.h.
template <bool kKeepEach, bool kAtOnce>
void SweepSomeAvx512(const Word* from, Word* to, std::size_t stride,
                     std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    if (words >= Avx512Lanes::kShortRow && words <= kMostHeldVectors * Avx512Lanes::kWords) {
        SweepVectorsInRegisters<kKeepEach, kAtOnce>(from, to, stride, masks, words,
                                                    std::span(carries).first(masks.size()));
        return;
    }
    vector_sweep::SweepSome<Avx512Lanes, kKeepEach>(from, to, stride, masks, words, carries);
}

// GCOVR_EXCL_BR_STOP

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
            _mm512_maskz_shuffle_i64x2(Avx512Lanes::AllLanes(), in_lanes, in_lanes, kLanesReversed);
        for (std::size_t s = 1; s <= byte_of.size(); ++s) {
            masks[s * span + (word - first)] = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(
                in_order, _mm512_set1_epi8(static_cast<char>(byte_of[s - 1]))));
        }
    }
}

// Rows of at most kMostHeldWords words go a word at a time, as in the other variants: there a
// step's latency through one vector costs more than the words' chain.
template <bool kAtOnce>
void SweepHeldAvx512(Word* row, std::size_t words, std::span<const Word* const> step_masks,
                     std::span<Carry> carries) {
    if (words <= kMostHeldWords) {
        SweepHeldWords(row, words, step_masks, carries);
        return;
    }
    SweepVectorsInRegisters<false, kAtOnce>(row, row, 0, step_masks, words, carries);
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

// The table of the variant that finds carries at once or not, for the bands `chosen_for`.
template <bool kAtOnce>
KernelVariant Avx512Variant(const char* name, KernelVariant::Bands chosen_for) {
    return {name,
            HasAvx512,
            SweepSomeAvx512<true, kAtOnce>,
            SweepSomeAvx512<false, kAtOnce>,
            SweepHeldAvx512<kAtOnce>,
            kMostHeldVectors * Avx512Lanes::kWords,
            MatchWordsAvx512,
            std::numeric_limits<std::size_t>::max(), // any number of bytes
            chosen_for};
}

} // namespace

KernelVariant Avx512Kernel() {
    return Avx512Variant<false>("avx-512", KernelVariant::Bands::any);
}

KernelVariant Avx512ManyBytesKernel() {
    return Avx512Variant<true>("avx-512, carries at once", KernelVariant::Bands::many_bytes);
}

} // namespace lcs

#endif
