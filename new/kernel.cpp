// The kernel's variants: the same sweeps and count compiled for each instruction set, and the
// choice among them.

#include "kernel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

namespace lcs {

namespace {

// Always inlined into each variant below, so that each compiles it for its own instructions.
template <bool kKeepEach>
[[gnu::always_inline]] inline void SweepSteps(const Word* from, Word* to, std::size_t stride,
                                              std::span<const Word* const> masks, std::size_t words,
                                              Carries& carries) {
    assert(masks.size() <= kFusedSteps);
    switch (masks.size()) {
    case 0:
        break;
    case 1:
        Sweep<1, kKeepEach>(from, to, stride, {masks[0]}, words, carries);
        break;
    case 2:
        Sweep<2, kKeepEach>(from, to, stride, {masks[0], masks[1]}, words, carries);
        break;
    case 3:
        Sweep<3, kKeepEach>(from, to, stride, {masks[0], masks[1], masks[2]}, words, carries);
        break;
    default:
        Sweep<kFusedSteps, kKeepEach>(from, to, stride, {masks[0], masks[1], masks[2], masks[3]},
                                      words, carries);
        break;
    }
}

// Four words at a time into four sums, so that the loop does not wait on one sum, and its
// speed does not depend on where the linker happens to place a loop of a single count.
[[gnu::always_inline]] inline std::size_t CountSetBits(const Word* words, std::size_t count) {
    std::array<std::size_t, 4> sets{};
    std::size_t w = 0;
    for (; w + sets.size() <= count; w += sets.size()) {
        for (std::size_t k = 0; k < sets.size(); ++k) {
            sets[k] += static_cast<std::size_t>(std::popcount(words[w + k]));
        }
    }
    for (; w < count; ++w) {
        sets[0] += static_cast<std::size_t>(std::popcount(words[w]));
    }
    return sets[0] + sets[1] + sets[2] + sets[3];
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

std::size_t SetBitsOneByOne(const Word* words, std::size_t count) {
    return CountSetBits(words, count);
}

#ifdef NEW_KERNEL_X86_64
// BMI1 and the population-count instruction came together on the processors of both makers.
bool HasBmiAndPopcnt() {
    const bool bmi = __builtin_cpu_supports("bmi");
    const bool popcnt = __builtin_cpu_supports("popcnt");
    return bmi && popcnt;
}

__attribute__((target("bmi,popcnt"))) void
SweepKeepingEachBmi(const Word* from, Word* to, std::size_t stride,
                    std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    SweepSteps<true>(from, to, stride, masks, words, carries);
}

__attribute__((target("bmi,popcnt"))) void
SweepKeepingLastBmi(const Word* from, Word* to, std::size_t stride,
                    std::span<const Word* const> masks, std::size_t words, Carries& carries) {
    SweepSteps<false>(from, to, stride, masks, words, carries);
}

__attribute__((target("bmi,popcnt"))) std::size_t SetBitsPopcnt(const Word* words,
                                                                std::size_t count) {
    return CountSetBits(words, count);
}

constexpr std::array kVariants{
    KernelVariant{"bmi1 and popcnt", HasBmiAndPopcnt, SweepKeepingEachBmi, SweepKeepingLastBmi,
                  SetBitsPopcnt},
    KernelVariant{"x86-64 baseline", Always, SweepKeepingEach, SweepKeepingLast, SetBitsOneByOne},
};
#else
constexpr std::array kVariants{
    KernelVariant{"portable", Always, SweepKeepingEach, SweepKeepingLast, SetBitsOneByOne},
};
#endif

} // namespace

std::span<const KernelVariant> KernelVariants() {
    return kVariants;
}

const KernelVariant& ChosenKernel() {
    // The last variant runs everywhere.
    static const KernelVariant& chosen =
        *std::find_if(kVariants.begin(), kVariants.end() - 1,
                      [](const KernelVariant& variant) { return variant.runs_here(); });
    return chosen;
}

} // namespace lcs
