// Allocation failure at every allocation a program makes, one run per allocation: the shim
// fails call N of operator new, for N = 1, 2, 3, ... until a run completes without getting
// that far. Every run must either end with exactly one "not enough memory" message naming a
// buffer and status 255, leaving the earlier "Output.TXT" as it was, or (if the program could
// do without that allocation) succeed with the right answer. No run may end on a signal.
#include "app/program.h"
#include "declsize.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::run_in;
using testsupport::RunOptions;
using testsupport::ScratchDir;

constexpr const char* kEarlier = "earlier output, to be kept";

struct Program {
    std::string path;
    std::vector<std::string> no_memory_messages; // one per buffer the program allocates
};

struct Case {
    const char* name;
    std::string input;
    std::string console; // of a complete run
    std::string output;  // of a complete run
};

// What the shim said about one run.
struct ShimReport {
    bool failed_a_call = false;
    std::size_t failed_size = 0;
    bool exited_normally = false; // the shim's exit report was written
    unsigned long calls = 0;
};

ShimReport ReadReport(const ScratchDir& dir) {
    ShimReport report;
    std::istringstream lines(dir.read("report").value_or(""));
    std::string word;
    while (lines >> word) {
        if (word == "failed") {
            unsigned long call = 0;
            lines >> call >> report.failed_size;
            report.failed_a_call = true;
        } else if (word == "calls") {
            lines >> report.calls;
            report.exited_normally = true;
        }
    }
    return report;
}

// Runs `program` on every case once per allocation and checks each run. Collects the
// messages seen, so the caller can tell whether every buffer's failure was reached, and the
// number of allocations of each case's complete run.
void FailEachAllocation(const Program& program, const std::vector<Case>& cases,
                        std::set<std::string>& seen, std::vector<unsigned long>& allocations) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream summary;
        summary << c.name << ":";
        bool completed = false;
        for (unsigned long n = 1; n <= 1000 && !completed; ++n) {
            SCOPED_TRACE("failing allocation " + std::to_string(n));
            ScratchDir dir;
            ScratchDir report_dir;
            dir.write("Input.TXT", c.input);
            dir.write("Output.TXT", kEarlier);
            RunOptions options;
            options.preload = FAIL_ALLOCATION_SHIM;
            options.environment = {"BATCHPAIR_FAIL_ALLOCATION=" + std::to_string(n) + ":" +
                                   (report_dir.path() / "report").string()};
            const auto result = run_in(dir.path(), program.path, options);
            const ShimReport report = ReadReport(report_dir);

            ASSERT_EQ(result.signal, 0) << "the run ended on a signal";
            ASSERT_TRUE(report.exited_normally) << "the program did not exit normally";
            EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n") << "a temporary file was left";
            if (!report.failed_a_call) {
                // Fewer than n allocations: this run is the complete one.
                EXPECT_EQ(result.exit_status, 0);
                EXPECT_EQ(result.console, c.console);
                EXPECT_EQ(dir.read("Output.TXT"), c.output);
                summary << "\n  complete run: " << report.calls << " allocations\n";
                allocations.push_back(report.calls);
                completed = true;
                continue;
            }
            summary << "\n  #" << n << " (" << report.failed_size << " bytes): ";
            if (result.exit_status == 0) {
                // The program managed without this allocation; its answer must be right.
                EXPECT_EQ(result.console, c.console);
                EXPECT_EQ(dir.read("Output.TXT"), c.output);
                summary << "done without it";
                continue;
            }
            EXPECT_EQ(result.exit_status, 255);
            EXPECT_EQ(dir.read("Output.TXT"), kEarlier);
            // Exactly one message, after whatever part of a complete run's console came first.
            bool named_a_buffer = false;
            for (const std::string& message : program.no_memory_messages) {
                const auto& console = result.console;
                if (console.ends_with(message) &&
                    c.console.starts_with(console.substr(0, console.size() - message.size()))) {
                    named_a_buffer = true;
                    seen.insert(message);
                    const auto named = message.rfind(" for ");
                    summary << (named == std::string::npos ? message.substr(1)
                                                           : message.substr(named + 5));
                }
            }
            EXPECT_TRUE(named_a_buffer) << "console: " << result.console;
        }
        EXPECT_TRUE(completed) << "no run completed within 1000 allocations";
        std::cout << summary.str();
    }
}

std::vector<std::string> MessagesOf(std::initializer_list<lcs::Outcome> outcomes) {
    std::vector<std::string> messages;
    for (const auto outcome : outcomes) {
        messages.emplace_back(lcs::MessageFor(outcome));
    }
    return messages;
}

TEST(AllocationFaults, NewReportsEachBufferItCannotGetAndKeepsTheEarlierOutput) {
    using lcs::Outcome;
    const Program program{NEW_EXE,
                          MessagesOf({Outcome::no_memory_string1, Outcome::no_memory_string2,
                                      Outcome::no_memory_masks, Outcome::no_memory_checkpoints,
                                      Outcome::no_memory_block_rows, Outcome::no_memory_key})};
    const std::string sentence = "the quick brown fox jumps over the lazy dog";
    const std::vector<Case> cases = {
        // Lines short enough to live inside their strings: only the search tables are taken.
        {"ShortLines", "ABCBDAB\r\nBDCABA\r\n", "", "BCBA"},
        {"LongLines", sentence + "\r\n" + sentence + "\r\n", "", sentence},
        // Line 1 arrives over several reads, so String1 grows more than once.
        {"LineOverSeveralReads", std::string(150'000, 'q') + "\r\n" + std::string(20, 'q'), "",
         std::string(20, 'q')},
        // No common character: the search stops before the block rows and the key.
        {"NothingInCommon", "abcdefghijklmnopqrst\r\nABCDEFGHIJKLMNOPQRST\r\n", "", ""},
        {"OneLineOnly", "abcdefghijklmnopqrstuvwxyz\r\n", "", ""},
    };
    std::set<std::string> seen;
    std::vector<unsigned long> allocations;
    FailEachAllocation(program, cases, seen, allocations);
    for (const auto& message : program.no_memory_messages) {
        EXPECT_TRUE(seen.contains(message)) << "never reached: " << message;
    }
}

const std::string kDeclarations = "long a, double b; int c[3];";
// More than one read of the input and more than one fill of the console's buffer.
std::string ManyModifiers() {
    std::string text;
    for (int k = 0; k < 20'000; ++k) {
        text += "long x;\r\n";
    }
    return text;
}
std::string ManyModifiersTrace() {
    std::string trace;
    for (int k = 0; k < 20'000; ++k) {
        trace += "\nAdding 4";
    }
    return trace;
}

// The program keeps its buffers in static storage: it must make no allocation at all, so
// there is nothing to fail, whatever the size of the input.
TEST(AllocationFaults, DeclsizeMakesNoAllocation) {
    const Program program{DECLSIZE_EXE,
                          {std::string(declsize::MessageFor(declsize::Outcome::no_memory))}};
    const std::vector<Case> cases = {
        {"Declarations", kDeclarations, "\nAdding 9\nAdding 9\n32", "32"},
        {"InputOverSeveralReads", ManyModifiers(), ManyModifiersTrace() + "\n80000", "80000"},
        {"Empty", "", "\n0", "0"},
    };
    std::set<std::string> seen;
    std::vector<unsigned long> allocations;
    FailEachAllocation(program, cases, seen, allocations);
    EXPECT_EQ(allocations, std::vector<unsigned long>(cases.size(), 0));
}

// The core, as the tests and fuzz targets call it, allocates its buffer and the trace: each
// allocation that fails must end the scan with the memory message, the trace so far intact,
// and never let an exception out.
TEST(AllocationFaults, DeclsizeCoreReportsEachAllocationItCannotGet) {
    const Program program{DECLSIZE_CORE_PROBE,
                          {std::string(declsize::MessageFor(declsize::Outcome::no_memory))}};
    const std::vector<Case> cases = {
        {"Declarations", kDeclarations, "\nAdding 9\nAdding 9\n32", kEarlier},
        // The trace grows many times over.
        {"LongTrace", ManyModifiers(), ManyModifiersTrace() + "\n80000", kEarlier},
    };
    std::set<std::string> seen;
    std::vector<unsigned long> allocations;
    FailEachAllocation(program, cases, seen, allocations);
    EXPECT_EQ(seen.size(), 1U) << "the memory message was never reached";
}

} // namespace
