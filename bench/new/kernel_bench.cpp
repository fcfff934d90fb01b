// Times each variant of new's word kernel that this processor runs, on rows of the given
// numbers of words (default: 64, 1563 and 15625, that is lines of 4,096, 100,000 and
// 1,000,000 bytes), with the masks of a random line over ACGT:
//   - the forward pass's sweep: 4 fused steps, in place;
//   - the block rebuild's sweep: 4 fused steps, each row kept, into a block of 64 rows;
//   - a single step, in place;
//   - for rows of at most the variant's most_held_words words, the held sweep: 64 steps with the
//   row in
//     registers, as a narrow band's pass takes them.
// The variants take turns, round after round; each figure is the median over the rounds, in
// nanoseconds per word and step, and in processor cycles where the
// clock can be estimated (x86-64: a chain of dependent additions, one per cycle, timed the
// same way). Run it on one core: taskset -c 0 build/release/bench/new_kernel_bench
#include "kernel/kernel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using lcs::Word;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Nanoseconds that one call of `work` takes.
double TimeOnce(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
}

// Cycles per nanosecond, or 0 where there is no way to tell here.
double ClockGHz() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    constexpr int kRepeats = 200000;
    constexpr int kAddsPerRepeat = 10;
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        times.push_back(TimeOnce([] {
            Word x = 0;
            for (int r = 0; r < kRepeats; ++r) {
                asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                             "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                             "add $1, %0\n\tadd $1, %0"
                             : "+r"(x));
            }
        }));
    }
    return kRepeats * kAddsPerRepeat / *std::min_element(times.begin(), times.end());
#else
    return 0;
#endif
}

struct Case {
    std::string name;
    std::function<void()> run;
    double word_steps;
    std::vector<double> times;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> sizes;
    for (int a = 1; a < argc; ++a) {
        sizes.push_back(std::stoul(argv[a]));
    }
    if (sizes.empty()) {
        sizes = {64, 1563, 15625};
    }
    constexpr std::size_t kBlockRows = 64;
    constexpr std::size_t kLetters = 4;
    const double ghz = ClockGHz();
    std::printf("| variant | words | forward sweep ns | rebuild sweep ns | one step ns | held "
                "sweep ns |%s\n",
                ghz > 0 ? " (cycles: forward, rebuild, one step, held) |" : "");
    std::printf("|---|---|---|---|---|---|%s\n", ghz > 0 ? "---|" : "");
    for (const std::size_t words : sizes) {
        std::mt19937_64 random(1);
        std::vector<Word> masks(kLetters * words, 0);
        for (std::size_t q = 0; q < words * lcs::kWordBits; ++q) {
            masks[(random() % kLetters) * words + q / lcs::kWordBits] |= Word{1}
                                                                         << (q % lcs::kWordBits);
        }
        std::vector<const Word*> line;
        for (std::size_t s = 0; s < 1024; ++s) {
            line.push_back(masks.data() + (random() % kLetters) * words);
        }
        std::vector<Word> row(words, ~Word{0});
        std::vector<Word> block((kBlockRows + 1) * words, ~Word{0});
        // About 20 million word steps per measurement.
        const std::size_t calls = std::max<std::size_t>(1, 5000000 / words);
        std::vector<Case> cases;
        for (const lcs::KernelVariant& kernel : lcs::KernelVariants()) {
            if (!kernel.runs_here()) {
                continue;
            }
            const auto steps = [&line](std::size_t call, std::size_t count) {
                return std::span(line).subspan(call * lcs::kFusedSteps % line.size(), count);
            };
            // `count` steps at a time over one row swept in place.
            const auto in_place = [&, kernel, steps, calls](std::size_t count) {
                return Case{kernel.name,
                            [&, kernel, steps, calls, count] {
                                for (std::size_t c = 0; c < calls; ++c) {
                                    lcs::Carries carries{};
                                    kernel.sweep_keeping_last(row.data(), row.data(), 0,
                                                              steps(c, count), words, carries);
                                }
                            },
                            static_cast<double>(calls * words * count),
                            {}};
            };
            cases.push_back(in_place(lcs::kFusedSteps));
            cases.push_back({kernel.name,
                             [&, kernel, steps, calls] {
                                 for (std::size_t c = 0; c < calls; ++c) {
                                     const std::size_t r = c * lcs::kFusedSteps % kBlockRows;
                                     lcs::Carries carries{};
                                     kernel.sweep_keeping_each(
                                         block.data() + r * words, block.data() + (r + 1) * words,
                                         words, steps(c, lcs::kFusedSteps), words, carries);
                                 }
                             },
                             static_cast<double>(calls * words * lcs::kFusedSteps),
                             {}});
            cases.push_back(in_place(1));
            constexpr std::size_t kHeldSteps = lcs::kWordBits;
            cases.push_back({kernel.name,
                             words > kernel.most_held_words
                                 ? std::function<void()>{}
                                 : [&, kernel, calls] {
                                       for (std::size_t c = 0; c < calls / kHeldSteps + 1; ++c) {
                                           kernel.sweep_held(
                                               row.data(), words,
                                               std::span(line).subspan(
                                                   c * kHeldSteps % line.size(), kHeldSteps),
                                               {});
                                       }
                                   },
                             static_cast<double>((calls / kHeldSteps + 1) * words * kHeldSteps),
                             {}});
        }
        for (int round = 0; round < 21; ++round) {
            for (Case& each : cases) {
                if (each.run) {
                    each.times.push_back(TimeOnce(each.run) / each.word_steps);
                }
            }
        }
        constexpr std::size_t kColumns = 4;
        for (std::size_t c = 0; c < cases.size(); c += kColumns) {
            std::printf("| %s | %zu |", cases[c].name.c_str(), words);
            std::string cycles;
            for (std::size_t k = 0; k < kColumns; ++k) {
                const std::vector<double>& times = cases[c + k].times;
                if (times.empty()) {
                    std::printf(" - |");
                    cycles += k == 0 ? "-" : ", -";
                    continue;
                }
                const double median = Median(times);
                std::printf(" %.3f |", median);
                char figure[32];
                std::snprintf(figure, sizeof figure, "%s%.2f", k == 0 ? "" : ", ", median * ghz);
                cycles += figure;
            }
            if (ghz > 0) {
                std::printf(" %s |", cycles.c_str());
            }
            std::printf("\n");
        }
    }
    if (ghz > 0) {
        std::printf("\nclock estimated at %.2f GHz\n", ghz);
    }
    return 0;
}
