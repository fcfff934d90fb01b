// The word-level kernel of the bit-parallel recurrence: one step of a row per line character,
// several steps fused per sweep over the words, the match masks of a band's words, and the
// population counts the walk needs.
//
// On x86-64 the kernel is built five times, and the first call picks the first of them that
// the processor runs: vectors of eight words with AVX-512 (kernel_avx512.cpp), vectors of four
// with AVX2 (kernel_avx2.cpp), words one at a time with BMI1 (`andn` makes V & ~M one
// instruction), and the same for the baseline instruction set. The vector sweeps
// (vector_sweep.h) move their carries from word to word by lane shifts, with no mask or scalar
// register between vectors. Each pays against the next in a paired measurement
// (bench/new/kernel_bench.cpp, one core of the 15-core development machine, bench/results.md):
// AVX-512, 4 fused steps, 0.31-0.34 of the time of BMI1 over strips of 256 to 15,625 words and
// 0.46 over 64; AVX2, two fused steps, 0.75-0.77 of it forward over 256 to 15,625 words and
// 0.85-0.89 over 32 and 64 (on a 15-core AMD host without AVX-512, where one step at a time
// took 1.1 times BMI1's time, three 1.12 times two's and four 1.03), and keeping every row one
// step at a time, about BMI1's time (kernel_avx2.cpp tells why); BMI1 0.92 of the baseline. Below 8
// words (AVX-512) and 32 (AVX2) the vector variants sweep a word at a time, as a band of a few
// words does, and AVX-512 takes rows of 8 to 32 words through a sweep's steps with the row in
// registers. A band of at most kMostHeldWords words is swept 64 steps at a time with its row held
// in registers (SweepHeld), in each variant: 0.41-0.63 ns a word step over 3 to 6 words, against
// 0.87-1.8 for 4 fused steps over the same words (kernel_bench 3 5 6, same run). AVX-512 holds rows
// of up to 32 words so, in four vectors: 0.22-0.32 ns a word step over 21 to 32 words, against
// 0.36-0.46 for four steps at a time in registers. Those sweeps of 8 to 32 words come in a second
// AVX-512 variant too, which finds a step's carries at once instead of moving them until none is
// left: twice as slow where carries seldom run on, it is chosen for bands between lines that share
// kManyBytes byte values or more, where they often do (ChosenKernel(byte_values)); the sweeps
// over whole rows always take the first. Such bands skip AVX2 for BMI1, whose carries go word
// to word in the flag: on the AMD host, the words text's run took 0.90 of the time. A band's masks
// are made a word at a time (MatchWords): with AVX-512 by one comparison of 64 bytes for each byte
// value, however many there are; elsewhere eight bytes at a time in plain C++, for at most
// kMostMatchedBytes byte values. Elsewhere, or when NEW_PORTABLE is defined, one portable kernel in
// plain C++ is compiled. KernelVariants() lists what this build holds, so that the tests can hold
// each one against a plain reference.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(NEW_PORTABLE)
#define NEW_KERNEL_X86_64 1
#endif

namespace lcs {

using Word = std::uint64_t;
constexpr std::size_t kWordBits = 64;

constexpr std::size_t WordsFor(std::size_t bits) {
    return (bits + kWordBits - 1) / kWordBits;
}

// One word of one step: V' = (V + (V & M) + carry in) | (V & ~M); a carry is 0 or 1. The
// carry chain is the cost.
#ifdef NEW_KERNEL_X86_64
// The add with carry is written out: GCC keeps the sum of _addcarry_u64 in memory, a store
// per word and step, and where the sweep is inlined also a reload on the chain (the sweep then
// takes 2.6 times as long as this one), while the forms in plain C++ (compare after adding,
// __builtin_add_overflow, unsigned __int128) take 1.5 to 3.5 times as long. Adding 255 to the
// carry byte sets the carry flag exactly when the carry is 1.
using Carry = unsigned char;
[[gnu::always_inline]] inline Word Step(Word v, Word mask, Carry& carry) {
    Word sum = v & mask;
    asm("addb $0xff, %[carry]\n\t"
        "adcq %[v], %[sum]\n\t"
        "setc %[carry]"
        : [sum] "+r"(sum), [carry] "+q"(carry)
        : [v] "r"(v)
        : "cc");
    return sum | (v & ~mask);
}
#else
using Carry = Word;
[[gnu::always_inline]] inline Word Step(Word v, Word mask, Carry& carry) {
    const Word partial = v + (v & mask);
    const Word sum = partial + carry;
    carry = static_cast<Word>(partial < v) | static_cast<Word>(sum < partial);
    return sum | (v & ~mask);
}
#endif

// The vector sweeps' bodies, one for each choice of steps and widths, are inlined into the
// function of each variant, so that they compile for its instructions. An unoptimised build
// keeps each in a function of its own instead: it gives every inlined body's locals their own
// place in the frame, and all of them in one frame would outgrow a worker thread's stack
// (app/thread_setup.cpp).
#if defined(__OPTIMIZE__)
#define NEW_SWEEP_BODY [[gnu::always_inline]] inline
#else
#define NEW_SWEEP_BODY [[gnu::noinline]] inline
#endif

// The sweeps below keep each step's carry in a register of its own, four of them.
constexpr std::size_t kFusedSteps = 4;

// Applies `Steps` consecutive lines of S1 (their masks in order) to the row `from` in one
// sweep over its words. The carry chains of the steps are independent of each other, so
// fusing them keeps the processor busy and reads and writes each word once for all of them.
// With `kKeepEach`, the row after step s goes to to + s * stride; otherwise only the last
// row is written, to `to` (which may be `from`). `carries` holds each step's carry into the
// first word and receives its carry out of the last, so that a row can be swept in strips of
// words, the strip below first; a whole row starts with no carry. Always inlined, so that it
// compiles to the instructions that the function calling it may use.
using Carries = std::array<Carry, kFusedSteps>;

template <std::size_t Steps, bool kKeepEach>
[[gnu::always_inline]] inline void Sweep(const Word* from, Word* to, std::size_t stride,
                                         const std::array<const Word*, Steps>& masks,
                                         std::size_t words, Carries& carries) {
    static_assert(Steps >= 1 && Steps <= kFusedSteps);
    static_assert(kFusedSteps == 4, "the steps below are written out for four carries");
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

// The widest row a held sweep takes: its words, their masks' words and the sums fill the
// registers.
constexpr std::size_t kMostHeldWords = 6;

// Adds x to s as numbers of `Words` words, the carry running from word 0 up; no carry comes
// in, and the carry out of the top is dropped.
template <std::size_t Words>
[[gnu::always_inline]] inline void AddWords(std::array<Word, Words>& s,
                                            const std::array<Word, Words>& x) {
    static_assert(Words >= 1 && Words <= kMostHeldWords);
#ifdef NEW_KERNEL_X86_64
    // One chain of add-with-carry instructions, the carry kept in the flag from word to word
    // (a carry byte between them, as Step keeps it, adds two operations to each word's link).
#define NEW_ADC(w) "adcq %[x" #w "], %[s" #w "]\n\t"
#define NEW_SUM(w) [s##w] "+r"(s[w])
#define NEW_ADDEND(w) [x##w] "r"(x[w])
    if constexpr (Words == 1) {
        asm("addq %[x0], %[s0]" : NEW_SUM(0) : NEW_ADDEND(0) : "cc");
    } else if constexpr (Words == 2) {
        asm("addq %[x0], %[s0]\n\t" NEW_ADC(1)
            : NEW_SUM(0), NEW_SUM(1)
            : NEW_ADDEND(0), NEW_ADDEND(1)
            : "cc");
    } else if constexpr (Words == 3) {
        asm("addq %[x0], %[s0]\n\t" NEW_ADC(1) NEW_ADC(2)
            : NEW_SUM(0), NEW_SUM(1), NEW_SUM(2)
            : NEW_ADDEND(0), NEW_ADDEND(1), NEW_ADDEND(2)
            : "cc");
    } else if constexpr (Words == 4) {
        asm("addq %[x0], %[s0]\n\t" NEW_ADC(1) NEW_ADC(2) NEW_ADC(3)
            : NEW_SUM(0), NEW_SUM(1), NEW_SUM(2), NEW_SUM(3)
            : NEW_ADDEND(0), NEW_ADDEND(1), NEW_ADDEND(2), NEW_ADDEND(3)
            : "cc");
    } else if constexpr (Words == 5) {
        asm("addq %[x0], %[s0]\n\t" NEW_ADC(1) NEW_ADC(2) NEW_ADC(3) NEW_ADC(4)
            : NEW_SUM(0), NEW_SUM(1), NEW_SUM(2), NEW_SUM(3), NEW_SUM(4)
            : NEW_ADDEND(0), NEW_ADDEND(1), NEW_ADDEND(2), NEW_ADDEND(3), NEW_ADDEND(4)
            : "cc");
    } else {
        static_assert(kMostHeldWords == 6, "one chain above for each width");
        asm("addq %[x0], %[s0]\n\t" NEW_ADC(1) NEW_ADC(2) NEW_ADC(3) NEW_ADC(4) NEW_ADC(5)
            : NEW_SUM(0), NEW_SUM(1), NEW_SUM(2), NEW_SUM(3), NEW_SUM(4), NEW_SUM(5)
            : NEW_ADDEND(0), NEW_ADDEND(1), NEW_ADDEND(2), NEW_ADDEND(3), NEW_ADDEND(4),
              NEW_ADDEND(5)
            : "cc");
    }
#undef NEW_ADC
#undef NEW_SUM
#undef NEW_ADDEND
#else
    Word carry = 0;
    for (std::size_t w = 0; w < Words; ++w) {
        const Word partial = s[w] + x[w];
        const Word sum = partial + carry;
        carry = static_cast<Word>(partial < x[w]) | static_cast<Word>(sum < partial);
        s[w] = sum;
    }
#endif
}

// A row of `Words` words held in registers through one step for each mask in `step_masks`
// (each of the same words): for a band a few words wide, whose sweeps' set-up and carry bytes
// cost more than its words (see the kernel's header). `carries` is empty (no carry into the
// lowest word, the one out of the highest dropped) or holds each step's carry in, which it
// replaces by the step's carry out; a step with a carry goes a word at a time (Step), for the
// few words of a strip that a band enters or leaves.
template <std::size_t Words>
[[gnu::always_inline]] inline void SweepHeld(Word* row, std::span<const Word* const> step_masks,
                                             std::span<Carry> carries) {
    std::array<Word, Words> v;
    std::copy_n(row, Words, v.begin());
    [&]<std::size_t... w>(std::index_sequence<w...>) __attribute__((always_inline)) {
        // The two loops apart: a test of the carries in each step costs the steps without
        // them a quarter of their time.
        if (!carries.empty()) {
            for (std::size_t s = 0; s < step_masks.size(); ++s) {
                const Word* const mask = step_masks[s];
                ((v[w] = Step(v[w], mask[w], carries[s])), ...);
            }
            return;
        }
        for (const Word* mask : step_masks) {
            // V + (V & M), then | (V & ~M) with the masks read again: the words of V, of the
            // sums and a mask word at a time fit the registers, where V & ~M kept from the start
            // would not (a spilled word adds a store and a load to each step's chain).
            std::array<Word, Words> sum{(v[w] & mask[w])...};
            AddWords(sum, v);
            ((v[w] = sum[w] | (v[w] & ~mask[w])), ...);
        }
    }
    (std::make_index_sequence<Words>{});
    std::copy_n(v.begin(), Words, row);
}

// SweepHeld for 1 .. kMostHeldWords words, chosen at run time.
[[gnu::always_inline]] inline void SweepHeldWords(Word* row, std::size_t words,
                                                  std::span<const Word* const> step_masks,
                                                  std::span<Carry> carries) {
    [&]<std::size_t... w>(std::index_sequence<w...>) __attribute__((always_inline)) {
        static_cast<void>(
            ((words == w + 1 ? (SweepHeld<w + 1>(row, step_masks, carries), true) : false) || ...));
    }
    (std::make_index_sequence<kMostHeldWords>{});
}

// The match masks of whole words of S2, for a band's masks: for each byte byte_of[s - 1],
// word `word` of its mask (first <= word < end) goes to masks[s * span + word - first], with
// bit r set where S2[m - 1 - 64 * word - r] is that byte; every such word lies within S2.
using MatchWordsFn = void (*)(std::string_view S2, std::span<const unsigned char> byte_of,
                              std::size_t first, std::size_t end, Word* masks, std::size_t span);

// The most bytes the portable MatchWords takes at once: each costs about 60 operations a
// word, against about 6 cycles a byte for setting the bits one at a time.
constexpr std::size_t kMostMatchedBytes = 16;

namespace match_words {

// The bytes at `at` .. at+7 as a word, byte k in bits 8k .. 8k+7. Written out, so that the
// compiler makes one load of it where the processor is little-endian.
[[gnu::always_inline]] inline Word LoadBytes(const char* at) {
    const auto byte = [at](std::size_t k) {
        return Word{static_cast<unsigned char>(at[k])} << (8 * k);
    };
    return byte(0) | byte(1) | byte(2) | byte(3) | byte(4) | byte(5) | byte(6) | byte(7);
}

// Bit 7 - k of the result is set where byte k of `bytes` equals the byte that `pattern` holds
// in each of its bytes.
[[gnu::always_inline]] inline Word EqualBytesReversed(Word bytes, Word pattern) {
    constexpr Word kLow7 = 0x7f7f7f7f7f7f7f7f;
    const Word differ = bytes ^ pattern;
    // 0x80 in each byte that is zero, 0 elsewhere (no borrow crosses a byte).
    const Word zero = ~(((differ & kLow7) + kLow7) | differ | kLow7);
    // The bit of byte k goes to bit 63 - k; every other product lands below bit 56 or beyond
    // bit 63, at exponents that differ, so none carries into the top byte.
    return ((zero >> 7) * 0x8040201008040201) >> 56;
}

} // namespace match_words

// MatchWords in plain C++, for at most kMostMatchedBytes bytes: eight bytes of S2 are compared
// with a byte at once (a zero-byte test), and the answers gathered into eight bits by one
// multiplication. Byte k of the eight at m - 64 (word + 1) + 8i is bit 63 - 8i - k.
[[gnu::always_inline]] inline void MatchWords(std::string_view S2,
                                              std::span<const unsigned char> byte_of,
                                              std::size_t first, std::size_t end, Word* masks,
                                              std::size_t span) {
    for (std::size_t word = first; word < end; ++word) {
        const char* const bytes = S2.data() + S2.size() - kWordBits * (word + 1);
        std::array<Word, sizeof(Word)> eights{};
        for (std::size_t i = 0; i < eights.size(); ++i) {
            eights[i] = match_words::LoadBytes(bytes + sizeof(Word) * i);
        }
        for (std::size_t s = 1; s <= byte_of.size(); ++s) {
            const Word pattern = Word{0x0101010101010101} * byte_of[s - 1];
            Word mask = 0;
            for (std::size_t i = 0; i < eights.size(); ++i) {
                mask |= match_words::EqualBytesReversed(eights[i], pattern)
                        << (kWordBits - 8 - 8 * i);
            }
            masks[s * span + (word - first)] = mask;
        }
    }
}

// Calls `sweep` with the masks in a std::array of their count, 1 .. kFusedSteps, so that
// the steps can be fused at compile time; no masks make no call.
template <class SweepFixed>
[[gnu::always_inline]] inline void WithFixedSteps(std::span<const Word* const> masks,
                                                  SweepFixed&& sweep) {
    switch (masks.size()) {
    case 0:
        break;
    case 1:
        sweep(std::array{masks[0]});
        break;
    case 2:
        sweep(std::array{masks[0], masks[1]});
        break;
    case 3:
        sweep(std::array{masks[0], masks[1], masks[2]});
        break;
    default:
        static_assert(kFusedSteps == 4);
        sweep(std::array{masks[0], masks[1], masks[2], masks[3]});
        break;
    }
}

// A sweep of 0 .. kFusedSteps steps, as many as there are masks; no masks leave `to` as it is.
using SomeSweep = void (*)(const Word* from, Word* to, std::size_t stride,
                           std::span<const Word* const> masks, std::size_t words, Carries& carries);

// A held sweep of 1 .. most_held_words words in place, one step for each mask (at most
// kWordBits), with `carries` as SweepHeld takes them.
using HeldSweep = void (*)(Word* row, std::size_t words, std::span<const Word* const> step_masks,
                           std::span<Carry> carries);

// One build of the kernel for one instruction set.
struct KernelVariant {
    const char* name;
    bool (*runs_here)();
    SomeSweep sweep_keeping_each;
    SomeSweep sweep_keeping_last;
    HeldSweep sweep_held;
    std::size_t most_held_words; // the widest row sweep_held takes
    MatchWordsFn match_words;
    std::size_t most_matched_bytes; // the most bytes match_words takes
    // The bands it is chosen for, by the byte values their lines share: any, fewer than
    // kManyBytes, or kManyBytes and more. (Whole rows take the first variant for few.)
    enum class Bands { any, few_bytes, many_bytes };
    Bands chosen_for;
};

// Lines that share at least this many byte values are swept with the variants meant for them
// where there are such (the AVX-512 sweeps that find carries at once). Paired on 15 processors,
// lines of 10^6 bytes with 3,000 edits: over 8 and 16 letters those took 1.08 of the time of the
// other AVX-512 sweeps, over 26 letters 0.84; the words text of 10^6 bytes 0.87, and lines of
// 10^8 bytes over 64 byte values with 100 edits 0.87.
constexpr std::size_t kManyBytes = 20;

// The variants this build holds, the fastest first.
std::span<const KernelVariant> KernelVariants();

// The variant the sweeps use for lines that share `byte_values` bytes (0: whatever the lines):
// the fastest the processor runs for them, chosen on the first call, or the one forced.
const KernelVariant& ChosenKernel(std::size_t byte_values = 0);

// Makes the sweeps use `variant` (which must run here) from now on, or, given nullptr, the
// fastest again; for tests, which hold each variant against the references. Not to be called
// while a search runs.
void ForceKernel(const KernelVariant* variant);

// Sweeps with the chosen variant (cppcheck does not see that it changes the carries).
template <bool kKeepEach>
void SweepSome(const Word* from, Word* to, std::size_t stride, std::span<const Word* const> masks,
               std::size_t words,
               Carries& carries) { // cppcheck-suppress constParameter
    const KernelVariant& kernel = ChosenKernel();
    (kKeepEach ? kernel.sweep_keeping_each : kernel.sweep_keeping_last)(from, to, stride, masks,
                                                                        words, carries);
}

// The set bits of words[0 .. count-1]; once per pass, so a plain loop.
inline std::size_t SetBits(const Word* words, std::size_t count) {
    std::size_t set = 0;
    for (std::size_t w = 0; w < count; ++w) {
        set += static_cast<std::size_t>(std::popcount(words[w]));
    }
    return set;
}

// The number of clear bits of `row` below bit `bits`.
inline std::size_t ClearBitsBelow(std::span<const Word> row, std::size_t bits) {
    const std::size_t whole = bits / kWordBits;
    std::size_t set = SetBits(row.data(), whole);
    if (const std::size_t rest = bits % kWordBits; rest != 0) {
        set += static_cast<std::size_t>(std::popcount(row[whole] & ((Word{1} << rest) - 1)));
    }
    return bits - set;
}

} // namespace lcs
