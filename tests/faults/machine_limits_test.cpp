// The search on a machine that gives it less than it asks for: an address space that is
// limited, and a system that refuses to start threads (a shim preloaded into the program).
// Neither may cost the answer, and the room a run needs may not grow with the processors it
// runs on.
#include "program_run.h"
#include "search/find_key.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <sstream>
#include <string>
#include <utility>

namespace {

using testsupport::run_in;
using testsupport::RunOptions;
using testsupport::ScratchDir;

const std::string kProgram = NEW_EXE;

std::string RandomLine(std::mt19937& random, std::size_t length) {
    std::string line(length, ' ');
    for (char& c : line) {
        c = "ACGT"[random() % 4];
    }
    return line;
}

// Two lines that the search shares among threads, and their key.
struct Lines {
    std::string S1;
    std::string S2;
    std::string key;
};

Lines WithKey(std::string S1, std::string S2) {
    Lines lines{std::move(S1), std::move(S2), {}};
    EXPECT_EQ(lcs::FindKey(lines.S1, lines.S2, lines.key, {.threads = 1}), lcs::Outcome::ok);
    return lines;
}

// Random lines over ACGT: a band of diagonals is tried and given up, then whole rows are
// searched, their forward pass shared by the threads.
Lines RandomLines() {
    constexpr std::size_t kLength = 250'000;
    std::mt19937 random(19);
    std::string S1 = RandomLine(random, kLength);
    return WithKey(std::move(S1), RandomLine(random, kLength));
}

// A random line and a copy of it edited in a few thousand places: the key is found inside a
// band of diagonals, whose pass and walk the threads share.
Lines NearlyEqualLines() {
    constexpr std::size_t kLength = 200'000;
    constexpr std::size_t kEdits = 10'000;
    std::mt19937 random(20);
    const std::string S1 = RandomLine(random, kLength);
    std::string S2 = S1;
    for (std::size_t edit = 0; edit < kEdits; ++edit) {
        const std::size_t at = random() % S2.size();
        const char letter = "ACGT"[random() % 4];
        switch (edit % 3) {
        case 0:
            S2[at] = letter;
            break;
        case 1:
            S2.insert(at, 1, letter);
            break;
        default:
            S2.erase(at, 1);
            break;
        }
    }
    return WithKey(S1, std::move(S2));
}

const Lines& Case(bool random) {
    static const Lines random_lines = RandomLines();
    static const Lines nearly_equal_lines = NearlyEqualLines();
    return random ? random_lines : nearly_equal_lines;
}

class NewUnderLimits : public testing::TestWithParam<bool> {
  protected:
    const Lines& lines = Case(GetParam());
    ScratchDir dir;

    void SetUp() override { dir.write("Input.TXT", lines.S1 + "\r\n" + lines.S2 + "\r\n"); }

    void ExpectKey(const RunOptions& options) {
        const auto result = run_in(dir.path(), kProgram, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.console, "");
        const auto output = dir.read("Output.TXT");
        EXPECT_TRUE(output == lines.key)
            << "Output.TXT: " << (output ? std::to_string(output->size()) + " bytes" : "none")
            << ", the key: " << lines.key.size() << " bytes";
    }
};

INSTANTIATE_TEST_SUITE_P(Lines, NewUnderLimits, testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "RandomLines" : "NearlyEqualLines");
});

// Each run takes less than 20 MB of address space, most of it the program's libraries, on one
// processor and on all of them (up to 16: the band's threads each hold blocks of rows of their
// own, so with many more the need grows). Under limits of a few times that, where the C
// library's defaults for threads (a stack of 8 MB for each, and a heap reserving 64 MB for each
// that uses the heap) let some of the threads start and leave the search no room to finish,
// every run must succeed.
TEST_P(NewUnderLimits, AnAddressSpaceLimitThatOneProcessorMeetsServesThemAll) {
    if (BATCHPAIR_SANITIZE) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
    }
    constexpr rlim_t kMegabyte = rlim_t{1} << 20;
    for (const rlim_t megabytes : {32, 64}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        RunOptions options;
        options.address_space_limit = megabytes * kMegabyte;
        options.most_processors = 16;
        ExpectKey(options);
        if (megabytes == 32) {
            options.one_processor = true;
            ExpectKey(options);
        }
    }
}

// Writes two random lines of 3 * 10^5 bytes over ACGT, drawn from `seed`, as the Input.TXT of
// `dir`; returns them with their Key.
Lines WriteRandomPair(const ScratchDir& dir, std::mt19937::result_type seed) {
    std::mt19937 random(seed);
    Lines lines = WithKey(RandomLine(random, 300'000), RandomLine(random, 300'000));
    dir.write("Input.TXT", lines.S1 + "\r\n" + lines.S2 + "\r\n");
    return lines;
}

// Two random lines of 3 * 10^5 bytes over ACGT, the search over whole rows with helpers ahead of
// its walk on many threads: under a limit on the address space of half again the resident peak
// of a run without one, the run succeeds on one processor, on four and on all (up to 16), the
// memory the program maps following what it touches.
TEST(NewUnderLimit, HalfAgainItsResidentPeakServesEveryThreadCount) {
    if (BATCHPAIR_SANITIZE) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
    }
    ScratchDir dir;
    const Lines lines = WriteRandomPair(dir, 5);
    for (const int processors : {1, 4, 16}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        RunOptions options;
        options.most_processors = processors;
        const auto free_run = run_in(dir.path(), kProgram, options);
        ASSERT_EQ(free_run.exit_status, 0);
        options.address_space_limit = static_cast<rlim_t>(free_run.peak_kb) * 1024 * 3 / 2;
        const auto result = run_in(dir.path(), kProgram, options);
        EXPECT_EQ(result.exit_status, 0)
            << "under " << *options.address_space_limit / 1024 << " KB: " << result.console;
        EXPECT_EQ(dir.read("Output.TXT"), lines.key);
    }
}

// The same lines under a memory budget: one of three quarters of the peak without one is kept
// to, and the least budget of all still gives the same Key; neither changes it.
TEST(NewUnderLimit, AMemoryBudgetIsKeptToAndKeepsTheKey) {
    if (BATCHPAIR_SANITIZE) {
        GTEST_SKIP() << "AddressSanitizer's own memory does not follow the plan";
    }
    ScratchDir dir;
    const Lines lines = WriteRandomPair(dir, 7);
    RunOptions options;
    const auto free_run = run_in(dir.path(), kProgram, options);
    ASSERT_EQ(free_run.exit_status, 0);
    const long budget_kb = free_run.peak_kb * 3 / 4;
    options.arguments = {"--memory=" + std::to_string(budget_kb) + "K"};
    const auto kept = run_in(dir.path(), kProgram, options);
    EXPECT_EQ(kept.exit_status, 0) << kept.console;
    // Instrumented for coverage, the program's own code and counters take more than the plan
    // allows for them (a budget of 9.2 MB was held to 9.3-9.6 MB, where a release build keeps
    // one of 8.2 MB in 6.9); there the run is checked for its Key alone.
    if (!BATCHPAIR_COVERAGE) {
        EXPECT_LE(kept.peak_kb, budget_kb) << "without a budget " << free_run.peak_kb << " KB";
    }
    EXPECT_EQ(dir.read("Output.TXT"), lines.key);
    options.arguments = {"--memory=1b"};
    const auto least = run_in(dir.path(), kProgram, options);
    EXPECT_EQ(least.exit_status, 0) << least.console;
    EXPECT_EQ(dir.read("Output.TXT"), lines.key);
}

// What the thread refusal shim said about a run.
struct ThreadReport {
    unsigned long started = 0;
    unsigned long refused = 0;
};

ThreadReport ReadReport(const ScratchDir& dir) {
    ThreadReport report;
    std::istringstream words(dir.read("report").value_or(""));
    std::string word;
    while (words >> word) {
        if (word == "started") {
            words >> report.started;
        } else if (word == "refused") {
            words >> report.refused;
        }
    }
    return report;
}

// The system refuses every thread, or every thread after the first few: the search does its
// work on the threads that did start, the caller's among them, and finds the same key.
TEST_P(NewUnderLimits, ThreadsThatCannotStartLeaveTheirWorkToTheOthers) {
    unsigned long refused = 0;
    for (const unsigned long allowed : {0UL, 3UL}) {
        SCOPED_TRACE(std::to_string(allowed) + " threads allowed");
        const ScratchDir report_dir;
        RunOptions options;
        options.preload = REFUSE_THREADS_SHIM;
        options.environment = {"BATCHPAIR_REFUSE_THREADS=" + std::to_string(allowed) + ":" +
                               (report_dir.path() / "report").string()};
        ExpectKey(options);
        const ThreadReport report = ReadReport(report_dir);
        EXPECT_LE(report.started, allowed);
        refused += report.refused;
    }
    if (refused == 0) {
        SKIP_UNLESS_STRICT("the program started no thread here, so none was refused");
    }
}

} // namespace
