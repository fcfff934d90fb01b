// Times each variant of new's word kernel that this processor runs, with Google Benchmark, on
// rows of the given numbers of words, with the masks of a random line over ACGT:
//   forward   the forward pass's sweep: 4 fused steps, in place;
//   rebuild   the block rebuild's sweep: 4 fused steps, each row kept, into a block of 64 rows;
//   one_step  a single step, in place;
//   held      for rows of at most the variant's most_held_words words, 64 steps with the row
//             held in registers, as a narrow band's pass takes them.
// Each benchmark is named kind/variant/words and counts word steps as its items, so that its
// time per item is the time of one word of one step. The repetitions of all the benchmarks are
// interleaved at random, and only their aggregates (mean, median, deviation) are reported.
//
//   new_kernel_bench [--words=W,W,...] [--table] [Google Benchmark's flags]
//
// --words defaults to 64,1563,15625 (lines of 4,096, 100,000 and 1,000,000 bytes); --table
// prints a Markdown table of the medians in nanoseconds per word and step (and in cycles where
// the clock can be estimated) on standard output, for the report, the benchmark's own lines
// going to standard error. Run it on one
// core: taskset -c 0 build/release/bench/new_kernel_bench
#include "kernel/kernel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using lcs::Word;

constexpr std::size_t kBlockRows = 64;
constexpr std::size_t kHeldSteps = lcs::kWordBits;
constexpr std::string_view kKinds[] = {"forward", "rebuild", "one_step", "held"};

// Cycles per nanosecond, or 0 where there is no way to tell here: a chain of dependent
// additions, one a cycle.
double ClockGHz() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    constexpr int kRepeats = 200000;
    constexpr int kAddsPerRepeat = 10;
    double fastest = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        Word x = 0;
        for (int r = 0; r < kRepeats; ++r) {
            asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                         "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                         "add $1, %0\n\tadd $1, %0"
                         : "+r"(x));
        }
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        fastest = std::max(fastest, kRepeats * kAddsPerRepeat / ns);
    }
    return fastest;
#else
    return 0;
#endif
}

// The rows and masks of one width: the masks of four letters, and a random line of them.
struct Rows {
    explicit Rows(std::size_t row_words)
        : words(row_words), masks(4 * words, 0), row(words, ~Word{0}),
          block((kBlockRows + 1) * words, ~Word{0}) {
        std::mt19937_64 random(1);
        for (std::size_t q = 0; q < words * lcs::kWordBits; ++q) {
            masks[(random() % 4) * words + q / lcs::kWordBits] |= Word{1} << (q % lcs::kWordBits);
        }
        for (std::size_t s = 0; s < 1024; ++s) {
            line.push_back(masks.data() + (random() % 4) * words);
        }
    }
    [[nodiscard]] std::span<const Word* const> Steps(std::size_t call, std::size_t count) const {
        return std::span(line).subspan(call * lcs::kFusedSteps % (line.size() - kHeldSteps), count);
    }

    std::size_t words;
    std::vector<Word> masks;
    std::vector<const Word*> line;
    std::vector<Word> row;
    std::vector<Word> block;
};

// Registers the benchmarks of one variant over one width.
void Register(const lcs::KernelVariant& kernel, Rows& rows) {
    std::string suffix = "/";
    suffix += kernel.name;
    suffix += '/';
    suffix += std::to_string(rows.words);
    const auto in_place = [&kernel, &rows](std::size_t steps) {
        return [&kernel, &rows, steps](benchmark::State& state) {
            std::size_t call = 0;
            for (auto _ : state) {
                lcs::Carries carries{};
                kernel.sweep_keeping_last(rows.row.data(), rows.row.data(), 0,
                                          rows.Steps(call++, steps), rows.words, carries);
                benchmark::DoNotOptimize(rows.row.data());
            }
            state.SetItemsProcessed(state.iterations() *
                                    static_cast<std::int64_t>(rows.words * steps));
        };
    };
    benchmark::RegisterBenchmark(("forward" + suffix).c_str(), in_place(lcs::kFusedSteps));
    benchmark::RegisterBenchmark(("rebuild" + suffix).c_str(), [&kernel,
                                                                &rows](benchmark::State& state) {
        std::size_t call = 0;
        for (auto _ : state) {
            const std::size_t r = call * lcs::kFusedSteps % kBlockRows;
            lcs::Carries carries{};
            kernel.sweep_keeping_each(rows.block.data() + r * rows.words,
                                      rows.block.data() + (r + 1) * rows.words, rows.words,
                                      rows.Steps(call++, lcs::kFusedSteps), rows.words, carries);
            benchmark::DoNotOptimize(rows.block.data());
        }
        state.SetItemsProcessed(state.iterations() *
                                static_cast<std::int64_t>(rows.words * lcs::kFusedSteps));
    });
    benchmark::RegisterBenchmark(("one_step" + suffix).c_str(), in_place(1));
    if (rows.words <= kernel.most_held_words) {
        benchmark::RegisterBenchmark(("held" + suffix).c_str(), [&kernel,
                                                                 &rows](benchmark::State& state) {
            std::size_t call = 0;
            for (auto _ : state) {
                kernel.sweep_held(rows.row.data(), rows.words, rows.Steps(call++, kHeldSteps), {});
                benchmark::DoNotOptimize(rows.row.data());
            }
            state.SetItemsProcessed(state.iterations() *
                                    static_cast<std::int64_t>(rows.words * kHeldSteps));
        });
    }
}

// Keeps the medians' nanoseconds per word step, by kind, variant and width, for the table.
class Medians : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto items = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                items != run.counters.end() && items->second.value > 0) {
                ns_[run.run_name.function_name] = 1e9 / items->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The table: a row for each width and variant, a column for each kind.
    void PrintTable(const std::vector<std::size_t>& widths) const {
        const double ghz = ClockGHz();
        std::printf("\n| variant | words | forward sweep ns | rebuild sweep ns | one step ns | "
                    "held sweep ns |%s\n",
                    ghz > 0 ? " (cycles: forward, rebuild, one step, held) |" : "");
        std::printf("|---|---|---|---|---|---|%s\n", ghz > 0 ? "---|" : "");
        for (const std::size_t words : widths) {
            for (const lcs::KernelVariant& kernel : lcs::KernelVariants()) {
                if (!kernel.runs_here()) {
                    continue;
                }
                std::string figures;
                std::string cycles;
                for (const std::string_view kind : kKinds) {
                    const auto found = ns_.find(std::string(kind) + "/" + kernel.name + "/" +
                                                std::to_string(words));
                    char text[32] = "-";
                    char clock[32] = "-";
                    if (found != ns_.end()) {
                        std::snprintf(text, sizeof text, "%.3f", found->second);
                        std::snprintf(clock, sizeof clock, "%.2f", found->second * ghz);
                    }
                    figures += std::string(" ") + text + " |";
                    cycles += (cycles.empty() ? "" : ", ") + std::string(clock);
                }
                std::printf("| %s | %zu |%s%s\n", kernel.name, words, figures.c_str(),
                            ghz > 0 ? (" " + cycles + " |").c_str() : "");
            }
        }
        if (ghz > 0) {
            std::printf("\nclock estimated at %.2f GHz\n", ghz);
        }
    }

  private:
    std::map<std::string, double> ns_;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> widths{64, 1563, 15625};
    bool table = false;
    // The program's own flags, then defaults that Google Benchmark's own flags may override.
    std::vector<char*> args{argv[0]};
    std::string repetitions = "--benchmark_repetitions=11";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::string min_time = "--benchmark_min_time=0.05";
    for (std::string* flag : {&repetitions, &aggregates, &interleaving, &min_time}) {
        args.push_back(flag->data());
    }
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg.starts_with("--words=")) {
            widths.clear();
            for (std::size_t at = 8; at < arg.size();) {
                const std::size_t comma = std::min(arg.find(',', at), arg.size());
                widths.push_back(std::stoul(std::string(arg.substr(at, comma - at))));
                at = comma + 1;
            }
        } else if (arg == "--table") {
            table = true;
        } else {
            args.push_back(argv[a]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }
    std::vector<Rows> rows;
    rows.reserve(widths.size());
    for (const std::size_t words : widths) {
        rows.emplace_back(words);
    }
    for (Rows& each : rows) {
        for (const lcs::KernelVariant& kernel : lcs::KernelVariants()) {
            if (kernel.runs_here()) {
                Register(kernel, each);
            }
        }
    }
    Medians reporter;
    if (table) {
        // The benchmark's own lines go to standard error, the table alone to standard output.
        reporter.SetOutputStream(&std::cerr);
        reporter.SetErrorStream(&std::cerr);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (table) {
        reporter.PrintTable(widths);
    }
    return 0;
}
