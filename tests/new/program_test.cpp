// The built program driven as a user drives it: a folder with "Input.TXT", then what it
// printed, its exit status and what "Output.TXT" holds.
#include "app/program.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using testsupport::run_in;
using testsupport::ScratchDir;

const std::string kProgram = NEW_EXE;

// ----- How the two lines are read.

struct Reading {
    const char* name;
    std::string input;
    std::string S1;
    std::string S2;
};
void PrintTo(const Reading& reading, std::ostream* out) {
    *out << reading.name;
}

const Reading kReadings[] = {
    {"CrLf", "abc\r\nabc\r\n", "abc", "abc"},
    {"LastLineWithoutLineEnd", "abc\r\nbc", "abc", "bc"},
    {"OneLine", "abc\r\n", "abc", ""},
    {"EmptyFile", "", "", ""},
    {"LfOnly", "abc\nxyz\n", "abc", "xyz"},
    {"LfOnlyLastLineOpen", "abc\nxyz", "abc", "xyz"},
    {"EmptyFirstLine", "\r\nabc\r\n", "", "abc"},
    {"StrayCarriageReturn", "a\rbc\r\nabc\r\n", "abc", "abc"},
    {"CarriageReturnsEverywhere", "\ra\r\rb\r\n\r\rc\r\r\n\rd\r\n", "ab", "c"},
    {"CtrlZEndsInputInLineOne",
     "ab\x1a"
     "c\r\nabc\r\n",
     "ab", ""},
    {"CtrlZEndsInputInLineTwo",
     "abc\r\nab\x1a"
     "c\r\n",
     "abc", "ab"},
    {"ThirdLineIgnored", "abc\r\ndef\r\nabc\r\n", "abc", "def"},
    {"ZeroAndHighBytesAreOrdinary", "a\0\xff\r\n\xff\0\r\n"s, "a\0\xff"s, "\xff\0"s},
};

class LineReading : public testing::TestWithParam<Reading> {};

TEST_P(LineReading, SameLinesWhateverThePiecesTheFileArrivesIn) {
    const auto& reading = GetParam();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
        lcs::LineSplitter splitter;
        std::string S1;
        std::string S2;
        for (std::size_t at = 0; at < reading.input.size(); at += piece) {
            if (!splitter.Feed(std::string_view(reading.input).substr(at, piece), S1, S2)) {
                break;
            }
        }
        EXPECT_EQ(S1, reading.S1) << "pieces of " << piece;
        EXPECT_EQ(S2, reading.S2) << "pieces of " << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LineReading, testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Whole runs that succeed.

struct Run {
    const char* name;
    std::string input;
    std::string output;
};
void PrintTo(const Run& run, std::ostream* out) {
    *out << run.name;
}

const Run kRuns[] = {
    {"Classic", "ABCBDAB\r\nBDCABA\r\n", "BCBA"},
    {"FirstChainWins", "xaybzc\r\nabcxyz\r\n", "xyz"},
    {"Words", "hello world\r\nyellow word\r\n", "ello word"},
    {"NoCommonCharacter", "abc\r\nxyz\r\n", ""},
    {"OneLineOnly", "abc\r\n", ""},
    {"EmptyFile", "", ""},
    {"LfOnlyLinesShareNothing", "abc\nxyz\n", ""},
    {"LfOnlyEqualLines", "abc\nabc\n", "abc"},
    {"StrayCarriageReturnIsDropped", "a\rbc\r\nabc\r\n", "abc"},
    {"CaseMatters", "Aa\r\na\r\n", "a"},
    {"HighBytesMatchOnlyThemselves", "\x80\x81\xff\r\n\xff\x80\r\n", "\x80"},
    {"ZeroByteInResultIsWrittenWhole", "a\0b\r\na\0b\r\n"s, "a\0b"s},
    {"ThirdLineNeverRead", "abc\r\nabc\r\nabc\r\n", "abc"},
    {"CtrlZEndsInput",
     "abc\r\nab\x1a"
     "c\r\n",
     "ab"},
};

class SuccessfulRun : public testing::TestWithParam<Run> {};

TEST_P(SuccessfulRun, WritesKeyWithNoLineEndAndExitsZero) {
    const auto& run = GetParam();
    ScratchDir dir;
    dir.write("Input.TXT", run.input);
    dir.write("Output.TXT", "stale result from an earlier run");
    const auto result = run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(dir.read("Output.TXT"), run.output);
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n") << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Files, SuccessfulRun, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SuccessfulRun, LinesLongerThanSixteenBitCountsAllow) {
    ScratchDir dir;
    const std::string line(70'000, 'z');
    dir.write("Input.TXT", line + "\r\n" + line + "\r\n");
    const auto result = run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(dir.read("Output.TXT"), line);
}

// "Input.TXT" a named pipe whose writer has sent the two lines and more, and keeps the pipe
// open: the program reads no further than line 2's end, so it does not wait for the writer to
// close. (Waiting, it would be killed after ten seconds.)
const Run kPipeRuns[] = {
    {"CrLf", "ABCBDAB\r\nBDCABA\r\nthird line\r\n", "BCBA"},
    {"LfOnly", "abc\nxbc\nthird line\n", "bc"},
    {"CtrlZInLineTwo", "abc\r\nab\x1a", "ab"},
};

class PipeInput : public testing::TestWithParam<Run> {};

TEST_P(PipeInput, IsReadUpToTheEndOfLineTwo) {
    const auto& run = GetParam();
    ScratchDir dir;
    const auto pipe_path = dir.path() / "Input.TXT";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0) << std::strerror(errno);
    // Opened for reading too, so that opening does not wait for a reader; the pipe has a
    // writer for as long as the descriptor is open.
    const int writer = open(pipe_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    ASSERT_EQ(write(writer, run.input.data(), run.input.size()),
              static_cast<ssize_t>(run.input.size()));
    testsupport::RunOptions options;
    options.watch = [start = std::chrono::steady_clock::now()](pid_t child) {
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            return false;
        }
        kill(child, SIGKILL);
        return true;
    };
    const auto result = run_in(dir.path(), kProgram, options);
    close(writer);
    EXPECT_EQ(result.signal, 0) << "still reading after line 2";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(dir.read("Output.TXT"), run.output);
}

INSTANTIATE_TEST_SUITE_P(Files, PipeInput, testing::ValuesIn(kPipeRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- Failures: one message, status 255, an earlier "Output.TXT" left as it was.

class FailedRun : public testing::Test {
  protected:
    static constexpr const char* kEarlier = "earlier output";
    ScratchDir dir;

    void ExpectFailure(const testsupport::RunResult& result, std::string_view message,
                       const std::string& listing) {
        EXPECT_EQ(result.exit_status, 255);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.console, message);
        EXPECT_EQ(dir.listing(), listing) << "a temporary file was left behind";
    }
};

TEST_F(FailedRun, MissingInput) {
    dir.write("Output.TXT", kEarlier);
    ExpectFailure(run_in(dir.path(), kProgram), "\nAbnormal Termination. Cannot open Input.TXT",
                  "Output.TXT\n");
    EXPECT_EQ(dir.read("Output.TXT"), kEarlier);
}

TEST_F(FailedRun, FolderNamedInput) {
    std::filesystem::create_directory(dir.path() / "Input.TXT");
    dir.write("Output.TXT", kEarlier);
    ExpectFailure(run_in(dir.path(), kProgram), "\nAbnormal Termination. Cannot open Input.TXT",
                  "Input.TXT\nOutput.TXT\n");
    EXPECT_EQ(dir.read("Output.TXT"), kEarlier);
}

TEST_F(FailedRun, FolderNamedOutputCannotBeReplaced) {
    dir.write("Input.TXT", "abc\r\nabc\r\n");
    std::filesystem::create_directory(dir.path() / "Output.TXT");
    dir.write("Output.TXT/keep", kEarlier);
    ExpectFailure(run_in(dir.path(), kProgram), "\nAbnormal termination. Cannot write Output.TXT",
                  "Input.TXT\nOutput.TXT\n");
    EXPECT_EQ(dir.read("Output.TXT/keep"), kEarlier);
}

TEST_F(FailedRun, WriteCutShortByFileSizeLimit) {
    dir.write("Input.TXT", std::string(5000, 'k') + "\r\n" + std::string(5000, 'k') + "\r\n");
    dir.write("Output.TXT", kEarlier);
    testsupport::RunOptions limited;
    limited.file_size_limit = 1000;
    limited.ignored_signals = {SIGXFSZ}; // the write fails instead of ending the program
    ExpectFailure(run_in(dir.path(), kProgram, limited),
                  "\nAbnormal termination. Cannot write Output.TXT", "Input.TXT\nOutput.TXT\n");
    EXPECT_EQ(dir.read("Output.TXT"), kEarlier);
}

TEST(Messages, EveryFailureHasItsOwnMessageInTheCommonForm) {
    using lcs::Outcome;
    for (const Outcome outcome :
         {Outcome::no_memory_string1, Outcome::no_memory_string2, Outcome::no_memory_positions,
          Outcome::no_memory_masks, Outcome::no_memory_checkpoints, Outcome::no_memory_block_rows,
          Outcome::no_memory_key}) {
        EXPECT_TRUE(lcs::MessageFor(outcome).starts_with(
            "\nAbnormal termination. Not enough memory to allocate for "));
    }
}

} // namespace
