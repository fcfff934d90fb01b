// The kernel's variants: the same sweeps compiled for each instruction set, and the choice
// among them.

#include "kernel/kernel.h"

#include "kernel/kernel_variants.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <tuple>
#include <type_traits>

namespace lcs {

namespace {

// Always inlined into each variant below, so that each compiles it for its own instructions.
template <bool kKeepEach>
[[gnu::always_inline]] inline void SweepSteps(const Word* from, Word* to, std::size_t stride,
                                              std::span<const Word* const> masks, std::size_t words,
                                              Carries& carries) {
    assert(masks.size() <= kFusedSteps);
    WithFixedSteps(
        masks, [&](const auto& fixed) __attribute__((always_inline)) {
            Sweep<std::tuple_size_v<std::remove_cvref_t<decltype(fixed)>>, kKeepEach>(
                from, to, stride, fixed, words, carries);
        });
}

bool Always() {
    return true;
}

void SweepKeepingEach(const Word* from, Word* to, std::size_t stride,
                      std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    SweepSteps<true>(from, to, stride, masks, words, carries);
}

void SweepKeepingLast(const Word* from, Word* to, std::size_t stride,
                      std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    SweepSteps<false>(from, to, stride, masks, words, carries);
}

void SweepHeldBaseline(Word* row, std::size_t words, std::span<const Word* const> step_masks,
                       std::span<Carry> carries) {
    SweepHeldWords(row, words, step_masks, carries);
}

void MatchWordsBaseline(std::string_view S2, std::span<const unsigned char> byte_of,
                        std::size_t first, std::size_t end, Word* masks, std::size_t span) {
    MatchWords(S2, byte_of, first, end, masks, span);
}

#ifdef NEW_KERNEL_X86_64
bool HasBmi() {
    return __builtin_cpu_supports("bmi");
}

__attribute__((target("bmi"))) void SweepKeepingEachBmi(const Word* from, Word* to,
                                                        std::size_t stride,
                                                        std::span<const Word* const> masks,
                                                        std::size_t words, Carries& carries) {
    SweepSteps<true>(from, to, stride, masks, words, carries);
}

__attribute__((target("bmi"))) void SweepKeepingLastBmi(const Word* from, Word* to,
                                                        std::size_t stride,
                                                        std::span<const Word* const> masks,
                                                        std::size_t words, Carries& carries) {
    SweepSteps<false>(from, to, stride, masks, words, carries);
}

__attribute__((target("bmi"))) void SweepHeldBmi(Word* row, std::size_t words,
                                                 std::span<const Word* const> step_masks,
                                                 std::span<Carry> carries) {
    SweepHeldWords(row, words, step_masks, carries);
}

__attribute__((target("bmi"))) void MatchWordsBmi(std::string_view S2,
                                                  std::span<const unsigned char> byte_of,
                                                  std::size_t first, std::size_t end, Word* masks,
                                                  std::size_t span) {
    MatchWords(S2, byte_of, first, end, masks, span);
}

const std::array<KernelVariant, 5>& Variants() {
    static const std::array variants{
        Avx512ManyBytesKernel(),
        Avx512Kernel(),
        Avx2Kernel(),
        KernelVariant{"bmi1", HasBmi, SweepKeepingEachBmi, SweepKeepingLastBmi, SweepHeldBmi,
                      kMostHeldWords, MatchWordsBmi, kMostMatchedBytes, KernelVariant::Bands::any},
        KernelVariant{"x86-64 baseline", Always, SweepKeepingEach, SweepKeepingLast,
                      SweepHeldBaseline, kMostHeldWords, MatchWordsBaseline, kMostMatchedBytes,
                      KernelVariant::Bands::any},
    };
    return variants;
}
#else
const std::array<KernelVariant, 1>& Variants() {
    static const std::array variants{
        KernelVariant{"portable", Always, SweepKeepingEach, SweepKeepingLast, SweepHeldBaseline,
                      kMostHeldWords, MatchWordsBaseline, kMostMatchedBytes,
                      KernelVariant::Bands::any},
    };
    return variants;
}
#endif

// The variants a search uses unless one is forced. Unoptimised, the vector sweeps take several
// times as long as a word at a time (every vector operation goes through memory), so such a
// build's searches use the word kernels, and the vector ones only where a test forces them.
std::span<const KernelVariant> Chosen() {
#if defined(__OPTIMIZE__) || !defined(NEW_KERNEL_X86_64)
    return Variants();
#else
    constexpr std::size_t kWordVariantsFrom = 3; // after the two of AVX-512 and AVX2
    return std::span(Variants()).subspan(kWordVariantsFrom);
#endif
}

// The first variant that runs here and is meant for lines that share `byte_values` bytes; the
// last variant runs everywhere, for any lines.
const KernelVariant& FastestFor(std::size_t byte_values) {
    return *std::find_if(
        Chosen().begin(), Chosen().end() - 1, [byte_values](const KernelVariant& variant) {
            using Bands = KernelVariant::Bands;
            return variant.runs_here() &&
                   (variant.chosen_for == Bands::any ||
                    (variant.chosen_for == Bands::many_bytes) == (byte_values >= kManyBytes));
        });
}

std::atomic<const KernelVariant*> forced{nullptr};

} // namespace

std::span<const KernelVariant> KernelVariants() {
    return Variants();
}

const KernelVariant& ChosenKernel(std::size_t byte_values) {
    if (const KernelVariant* variant = forced.load(std::memory_order_relaxed); variant != nullptr) {
        return *variant;
    }
    static const KernelVariant& for_few = FastestFor(0);
    static const KernelVariant& for_many = FastestFor(kManyBytes);
    return byte_values >= kManyBytes ? for_many : for_few;
}

void ForceKernel(const KernelVariant* variant) {
    assert(variant == nullptr || variant->runs_here());
    forced.store(variant, std::memory_order_relaxed);
}

} // namespace lcs
