// The built program driven as a user drives it: a folder with "Input.TXT", then what it
// printed, its exit status and what "Output.TXT" holds.
#include "app/program.h"
#include "base/machine.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using testsupport::run_in;
using testsupport::ScratchDir;

// Most tests here put an input into a fresh scratch folder, start the program in it through
// run_in, and compare the exit status, the console text and the files left behind. The line
// reading, option value, quota and message tests call the lcs functions directly, in the test's
// own process. The larger suites take their cases from tables, so a new case is usually a new row.
// No test relies on what another one left, so they can run in any order.
const std::string kProgram = NEW_EXE;

// ----- How the two lines are read.

struct Reading {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::string input;
    std::string S1;
    std::string S2;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Reading; without it a failure would show the parameter as a dump of its bytes.
void PrintTo(const Reading& reading, std::ostream* out) {
    *out << reading.name;
}

// A line feed ends a line, carriage returns are dropped wherever they stand, byte 0x1a ends the
// whole input, and whatever follows line two is ignored. The literals with \x1a are split before
// the "c" because a hex escape takes in every hex digit after it, and "\x1ac" would be one escape.
// The s suffix keeps the zero bytes, at which a plain literal would be cut off.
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
    // Pieces of one byte part every CR LF pair, pieces of two part those that start at an odd
    // offset, and 1000 takes each input of the table in one go.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
        // The splitter and both strings carry what was read from one piece to the next, so each
        // piece size starts with new ones.
        lcs::LineSplitter splitter;
        std::string S1;
        std::string S2;
        for (std::size_t at = 0; at < reading.input.size(); at += piece) {
            // False means that no more input is wanted, so the rest is not fed. For the empty file
            // the loop body never runs, and both lines must simply stay empty. At the end of the
            // input substr shortens the last piece to what is left.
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
    // The whole of the expected "Output.TXT", byte for byte; no line end is added to it.
    std::string output;
};
void PrintTo(const Run& run, std::ostream* out) {
    *out << run.name;
}

// Where several common subsequences are equally long, the row fixes which one is written. For
// "xaybzc" and "abcxyz" both "abc" and "xyz" have length 3, and "xyz" is expected; for the high
// bytes 0x80 and 0xff would each do, and 0x80 is expected.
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
    // This text is longer than any result in the table, so a program that wrote over it without
    // shortening the file would leave its tail behind and fail the comparison.
    dir.write("Output.TXT", "stale result from an earlier run");
    const auto result = run_in(dir.path(), kProgram);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(dir.read("Output.TXT"), run.output);
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n") << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Files, SuccessfulRun, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// 70,000 is above 65,535, the largest count that 16 bits hold. With two equal lines the result is
// the line itself, so nothing has to be computed to check it.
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
    // The bytes are written before the program starts and wait in the pipe's buffer. The inputs
    // are a few dozen bytes at most, so the write does not block although nobody reads yet.
    ASSERT_EQ(write(writer, run.input.data(), run.input.size()),
              static_cast<ssize_t>(run.input.size()));
    testsupport::RunOptions options;
    // The start time is captured when the lambda is made, just before the run. A program waiting
    // for more input would never end by itself, so this limit keeps the test from hanging; the
    // steady clock is not moved by changes to the system's time.
    options.watch = [start = std::chrono::steady_clock::now()](pid_t child) {
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            return false;
        }
        // SIGKILL can be neither caught nor ignored, so the child surely ends, and the check of
        // result.signal below then tells this case from an ordinary failure.
        kill(child, SIGKILL);
        return true;
    };
    const auto result = run_in(dir.path(), kProgram, options);
    // Closed only after the run. Closed earlier, the pipe would give the program an end of file,
    // and one that reads past line two would pass unnoticed.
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
    // GoogleTest makes a new fixture object for each test, so each failure case starts with a
    // folder of its own.
    ScratchDir dir;

    // The message is compared whole, with its leading line feed and without one at the end. The
    // listing is given by the caller because the files differ from case to case, and the caller
    // also checks the earlier output itself, which one test keeps inside a folder.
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
    // The capital T of "Termination" belongs to the message for the input; the message for the
    // output is spelled with a small one, and the comparison is exact.
    ExpectFailure(run_in(dir.path(), kProgram), "\nAbnormal Termination. Cannot open Input.TXT",
                  "Output.TXT\n");
    EXPECT_EQ(dir.read("Output.TXT"), kEarlier);
}

// On Linux a folder can be opened for reading and only the read fails, so a successful open is not
// enough to tell that there is an input. The message expected is the same as for a missing file.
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
    // With a file in it the folder cannot be removed as an empty one could, so there is no simple
    // way to make room for the result. The listing shows only the top level, hence the separate
    // check of this file below.
    dir.write("Output.TXT/keep", kEarlier);
    ExpectFailure(run_in(dir.path(), kProgram), "\nAbnormal termination. Cannot write Output.TXT",
                  "Input.TXT\nOutput.TXT\n");
    EXPECT_EQ(dir.read("Output.TXT/keep"), kEarlier);
}

TEST_F(FailedRun, WriteCutShortByFileSizeLimit) {
    // Two equal lines of 5000 bytes give a result of 5000 bytes, well over the limit of 1000 set
    // below. The input itself is larger still, but the test writes it before the limited run
    // starts.
    dir.write("Input.TXT", std::string(5000, 'k') + "\r\n" + std::string(5000, 'k') + "\r\n");
    dir.write("Output.TXT", kEarlier);
    testsupport::RunOptions limited;
    limited.file_size_limit = 1000;
    limited.ignored_signals = {SIGXFSZ}; // the write fails instead of ending the program
    ExpectFailure(run_in(dir.path(), kProgram, limited),
                  "\nAbnormal termination. Cannot write Output.TXT", "Input.TXT\nOutput.TXT\n");
    // A program that wrote straight into "Output.TXT" would have lost the earlier text by the time
    // the write failed.
    EXPECT_EQ(dir.read("Output.TXT"), kEarlier);
}

// ----- The options that set how a run goes.

// An option line that runs: the same Output.TXT as a run without options.
class OptionsThatRun : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(OptionsThatRun, GiveTheKeyOfARunWithout) {
    ScratchDir dir;
    std::string line(60'000, 'a');
    // The fixed seed gives every option line the same input, so a failure can be repeated.
    std::mt19937 random(3);
    for (char& c : line) {
        c = "ACGT"[random() % 4];
    }
    // Line two is 50,000 bytes of line one, from offset 7, and a final G, so the result is at
    // least 50,000 bytes long.
    dir.write("Input.TXT", line + "\r\n" + line.substr(7, 50'000) + "G\r\n");
    const auto plain = run_in(dir.path(), kProgram);
    ASSERT_EQ(plain.exit_status, 0);
    const auto key = dir.read("Output.TXT");
    // Without this, a second run that wrote nothing would be compared with the first run's output
    // and pass.
    std::filesystem::remove(dir.path() / "Output.TXT");
    testsupport::RunOptions options;
    options.arguments = GetParam();
    const auto run = run_in(dir.path(), kProgram, options);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(dir.read("Output.TXT"), key);
}

// The rows cover values attached, after a space and after an equals sign, a shortened long option,
// and a closing "--" with nothing after it. They have no names and are numbered in order, so a row
// put in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Lines, OptionsThatRun,
                         testing::Values(std::vector<std::string>{"--threads", "1"},
                                         std::vector<std::string>{"-j4"},
                                         std::vector<std::string>{"-j", "4"},
                                         std::vector<std::string>{"--threads=2"},
                                         std::vector<std::string>{"--thr=3"}, // an abbreviation
                                         std::vector<std::string>{"--memory", "100M"},
                                         std::vector<std::string>{"--memory=50%"},
                                         std::vector<std::string>{"-j2", "--memory=1g", "--"}));

// An option line that is wrong: its complaint and the usage on standard error, status 2, and
// no file touched.
struct WrongOptions {
    std::vector<std::string> arguments;
    // Without the "new: " before it and the line end after it, which the test adds.
    std::string complaint;
};
// These rows have no names of their own, so the printed arguments are what tells which one failed.
void PrintTo(const WrongOptions& wrong, std::ostream* out) {
    for (const std::string& argument : wrong.arguments) {
        *out << argument << ' ';
    }
}

class OptionsThatDoNot : public testing::TestWithParam<WrongOptions> {};

TEST_P(OptionsThatDoNot, AreAUsageErrorThatTouchesNothing) {
    ScratchDir dir;
    // The input is a good one, so had the program gone on to run, an "Output.TXT" would show in
    // the listing.
    dir.write("Input.TXT", "abc\r\nabc\r\n");
    testsupport::RunOptions options;
    options.arguments = GetParam().arguments;
    const auto run = run_in(dir.path(), kProgram, options);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.console, "");
    // Only the beginning of the usage is compared, so its text can change without touching this
    // test.
    EXPECT_TRUE(run.errors.starts_with("new: " + GetParam().complaint + "\nUsage: new "))
        << run.errors;
    EXPECT_EQ(dir.listing(), "Input.TXT\n");
}

// A bad value is reported under the long name even if the short one was typed: "-jx" gives
// "--threads: 'x'". A missing value is reported under the option as typed, "-j" or "--thread". In
// the row with "-3" the text after "--threads" is taken as its value although it begins with a
// dash. With --help or --version the complaint names the other argument, whichever comes first.
INSTANTIATE_TEST_SUITE_P(
    Lines, OptionsThatDoNot,
    testing::Values(WrongOptions{{"--threads"}, "option needs a value: --threads"},
                    WrongOptions{{"-j"}, "option needs a value: -j"},
                    WrongOptions{{"--threads", "0"}, "invalid value for --threads: '0'"},
                    WrongOptions{{"-jx"}, "invalid value for --threads: 'x'"},
                    WrongOptions{{"--threads=257"}, "invalid value for --threads: '257'"},
                    WrongOptions{{"--threads", "-3"}, "invalid value for --threads: '-3'"},
                    WrongOptions{{"--memory", "12Q"}, "invalid value for --memory: '12Q'"},
                    WrongOptions{{"--memory=0"}, "invalid value for --memory: '0'"},
                    WrongOptions{{"--memory=101%"}, "invalid value for --memory: '101%'"},
                    WrongOptions{{"--", "x"}, "unexpected argument 'x'"},
                    WrongOptions{{"-j2", "file"}, "unexpected argument 'file'"},
                    WrongOptions{{"--thread"}, "option needs a value: --thread"},
                    // The options that answer stand alone.
                    WrongOptions{{"-j2", "--help"}, "unexpected argument '-j2'"},
                    WrongOptions{{"--version", "--memory=1G"}, "unexpected argument '--memory=1G'"},
                    WrongOptions{{"--threads=2", "--version"},
                                 "unexpected argument '--threads=2'"}));

// The values the options take, and those they do not.
TEST(OptionValues, ThreadsAreAWholeNumberFromOneToTheMostWorkers) {
    unsigned threads = 0;
    EXPECT_TRUE(lcs::ThreadsFromText("1", threads));
    EXPECT_EQ(threads, 1U);
    EXPECT_TRUE(lcs::ThreadsFromText("256", threads));
    EXPECT_EQ(threads, 256U);
    // 0 and 257 lie just outside the range. The C library's strtoul would accept " 4", "+4" and
    // "-1" and would stop quietly at the x of "4x", so a parser built on it needs checks of its
    // own to pass.
    for (const std::string_view wrong : {"", "0", "257", "4x", " 4", "+4", "-1", "1e3"}) {
        EXPECT_FALSE(lcs::ThreadsFromText(wrong, threads)) << wrong;
    }
}

TEST(OptionValues, SizesTakeTheSuffixesOfSort) {
    // A made-up memory of 8 GiB, so that the percentages do not depend on the machine: 25% must
    // give 2 GiB.
    constexpr std::size_t kPhysical = std::size_t{8} << 30;
    struct Size {
        std::string_view text;
        std::size_t bytes;
    };
    // A number with no suffix counts units of 1024 bytes, so "1500" is 1,536,000 bytes, while
    // "10b" is just 10. The other letters step up by factors of 1024, and the k rows show that
    // either case will do.
    for (const Size& size :
         {Size{"1500", std::size_t{1500} << 10}, Size{"10b", 10}, Size{"3K", std::size_t{3} << 10},
          Size{"3k", std::size_t{3} << 10}, Size{"1500M", std::size_t{1500} << 20},
          Size{"4G", std::size_t{4} << 30}, Size{"2t", std::size_t{2} << 40},
          Size{"25%", kPhysical / 4}, Size{"100%", kPhysical}}) {
        std::size_t bytes = 0;
        EXPECT_TRUE(lcs::SizeFromText(size.text, kPhysical, bytes)) << size.text;
        EXPECT_EQ(bytes, size.bytes) << size.text;
    }
    // A size of zero is refused in any unit, as are fractions and shares above 100%.
    // "20000000000E" is 2 * 10^10 times 2^60, far more than 64 bits hold, and must be refused, not
    // wrapped round to a small size.
    for (const std::string_view wrong :
         {"", "0", "0M", "M", "12Q", "1.5G", "-1G", "101%", "20000000000E", "1 G"}) {
        std::size_t bytes = 0;
        EXPECT_FALSE(lcs::SizeFromText(wrong, kPhysical, bytes)) << wrong;
    }
    std::size_t bytes = 0;
    // A physical size of 0 stands for "not known"; half of it would come to 0 bytes, which is no
    // usable size.
    EXPECT_FALSE(lcs::SizeFromText("50%", 0, bytes)) << "a share of a memory that is not known";
}

// The CPU quota read from a made-up control group tree: the smallest quota of the process's
// group and the groups above it, from either version's files, none where nothing is set.
struct QuotaTree {
    std::string name;
    std::string membership;                                 // as /proc/self/cgroup reads
    std::vector<std::pair<std::string, std::string>> files; // path under the root, contents
    // Expected result in processors, quota divided by period: 150000 over 100000 is 1.5. Empty
    // where no limit is to be found.
    std::optional<double> quota;
};
void PrintTo(const QuotaTree& tree, std::ostream* out) {
    *out << tree.name;
}

class ControlGroups : public testing::TestWithParam<QuotaTree> {};

TEST_P(ControlGroups, QuotaIsTheSmallestOnThePathToTheRoot) {
    ScratchDir root;
    for (const auto& [path, contents] : GetParam().files) {
        // The files lie some levels down, so their folders come first. For a file directly under
        // the root the parent is the root itself, and the call does nothing.
        std::filesystem::create_directories((root.path() / path).parent_path());
        root.write(path, contents);
    }
    // The scratch folder takes the place of the system's control group mount, so limits set on the
    // machine that runs the tests play no part.
    const auto quota = lcs::CpuQuota(GetParam().membership, root.path().string());
    // This has to stop the test on a mismatch, since the comparison below reads the expected value
    // and may do so only if there is one.
    ASSERT_EQ(quota.has_value(), GetParam().quota.has_value());
    if (quota) {
        EXPECT_DOUBLE_EQ(*quota, *GetParam().quota);
    }
}

// "max" in version 2 and -1 in version 1 mean no limit. In V2Parent the group has none and its
// parent's 200000 over 100000 gives 2; in Hybrid version 1 allows 6 and the "unified" tree 0.5, so
// 0.5 wins. Unreadable text, a missing period and a period of zero count as no limit, and
// malformed membership lines are passed over. V1CpuSecond finds its files under "cpu" though the
// line says "cpuacct,cpu", and V1OtherControllersOnly ignores a quota because no membership line
// names the cpu controller.
INSTANTIATE_TEST_SUITE_P(
    Trees, ControlGroups,
    testing::Values(
        QuotaTree{"V2Own", "0::/app\n", {{"app/cpu.max", "150000 100000\n"}}, 1.5},
        QuotaTree{"V2NoLimit", "0::/app\n", {{"app/cpu.max", "max 100000\n"}}, std::nullopt},
        QuotaTree{"V2Parent",
                  "0::/box/app\n",
                  {{"box/cpu.max", "200000 100000\n"}, {"box/app/cpu.max", "max 100000\n"}},
                  2.0},
        QuotaTree{"V2ChildSmaller",
                  "0::/box/app\n",
                  {{"box/cpu.max", "400000 100000\n"}, {"box/app/cpu.max", "250000 100000\n"}},
                  2.5},
        QuotaTree{"V2AtTheRoot", "0::/\n", {{"cpu.max", "300000 100000\n"}}, 3.0},
        QuotaTree{"V2Unreadable", "0::/app\n", {{"app/cpu.max", "lots 100000\n"}}, std::nullopt},
        QuotaTree{"V1",
                  "4:cpu,cpuacct:/docker/abc\n3:memory:/docker/abc\n",
                  {{"cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "300000\n"},
                   {"cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
                  3.0},
        QuotaTree{"V1NoLimit",
                  "4:cpu:/job\n",
                  {{"cpu/job/cpu.cfs_quota_us", "-1\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
                  std::nullopt},
        QuotaTree{"Hybrid",
                  "4:cpu:/job\n0::/job\n",
                  {{"cpu/job/cpu.cfs_quota_us", "600000\n"},
                   {"cpu/job/cpu.cfs_period_us", "100000\n"},
                   {"unified/job/cpu.max", "50000 100000\n"}},
                  0.5},
        QuotaTree{"V2ZeroPeriod", "0::/app\n", {{"app/cpu.max", "100000 0\n"}}, std::nullopt},
        QuotaTree{"V2NoQuota", "0::/app\n", {{"app/cpu.max", "-1 100000\n"}}, std::nullopt},
        QuotaTree{"V2Empty", "0::/app\n", {{"app/cpu.max", "\n"}}, std::nullopt},
        QuotaTree{
            "V1Unreadable",
            "4:cpu:/job\n",
            {{"cpu/job/cpu.cfs_quota_us", "lots\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
            std::nullopt},
        QuotaTree{
            "V1NoPeriod", "4:cpu:/job\n", {{"cpu/job/cpu.cfs_quota_us", "200000\n"}}, std::nullopt},
        QuotaTree{
            "V1CpuSecond",
            "4:cpuacct,cpu:/job\n",
            {{"cpu/job/cpu.cfs_quota_us", "150000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
            1.5},
        QuotaTree{
            "V1OtherControllersOnly",
            "3:memory,pids:/job\n",
            {{"cpu/job/cpu.cfs_quota_us", "150000\n"}, {"cpu/job/cpu.cfs_period_us", "100000\n"}},
            std::nullopt},
        QuotaTree{"MalformedLines",
                  "garbage\n7:cpu\n0::/app\n",
                  {{"app/cpu.max", "200000 100000\n"}},
                  2.0},
        QuotaTree{"NoFiles", "0::/app\n", {}, std::nullopt},
        QuotaTree{"NoMembership", "", {{"cpu.max", "100000 100000\n"}}, std::nullopt}),
    [](const testing::TestParamInfo<QuotaTree>& info) { return info.param.name; });

// A quota of 1.5 rounds up to 2 processors and 0.2 to 1. A quota of 8 does not raise an affinity
// of 2, and an affinity count of 0 still gives 1, so a caller always has at least one to work
// with.
TEST(ControlGroups, ProcessorsAreTheAffinityWithinTheQuotaRoundedUp) {
    EXPECT_EQ(lcs::ProcessorsWithin(15, std::nullopt), 15U);
    EXPECT_EQ(lcs::ProcessorsWithin(15, 1.5), 2U);
    EXPECT_EQ(lcs::ProcessorsWithin(15, 0.2), 1U);
    EXPECT_EQ(lcs::ProcessorsWithin(2, 8.0), 2U);
    EXPECT_EQ(lcs::ProcessorsWithin(0, std::nullopt), 1U);
}

TEST(Messages, EveryFailureHasItsOwnMessageInTheCommonForm) {
    using lcs::Outcome;
    // The outcomes are listed by hand, since C++ cannot loop over an enumeration; a new one is
    // tested only once it is added here.
    for (const Outcome outcome :
         {Outcome::no_memory_string1, Outcome::no_memory_string2, Outcome::no_memory_masks,
          Outcome::no_memory_checkpoints, Outcome::no_memory_block_rows, Outcome::no_memory_key}) {
        // Only the shared beginning is compared, with its leading line feed and small t; the words
        // that name what the memory was for are left open.
        EXPECT_TRUE(lcs::MessageFor(outcome).starts_with(
            "\nAbnormal termination. Not enough memory to allocate for "));
    }
}

} // namespace
