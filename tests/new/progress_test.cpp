// The progress line: its text, the meter drawing it on a pseudo-terminal, the counts the
// search hands it, and the built program run under a pseudo-terminal, a pipe and a file.
#include "app/program.h"
#include "app/progress_meter.h"
#include "failing_allocation.h"
#include "fd_io.h"
#include "program_run.h"
#include "search/find_key.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace {

using lcs::ProgressLine;
using lcs::ProgressMeter;
using lcs::ProgressReading;
using lcs::SearchProgress;
using Phase = lcs::SearchProgress::Phase;
using std::chrono::seconds;
using testsupport::ScratchDir;
using testsupport::WaitStatus;

const std::string kProgram = NEW_EXE;

// ----- What a terminal shows.

// The text left on a terminal by `bytes` written from the start of an empty line: carriage
// returns go back to the start of the line, line feeds (which the terminal turns into both)
// open the next one, anything else printable overwrites the character under the cursor.
// Trailing blanks are dropped. The meter writes no control sequence, so none is expected.
struct Screen {
    std::vector<std::string> rows{""};
    std::vector<std::string> drawn; // every stretch of text written after a carriage return
    bool unexpected_byte = false;
    bool drawing = false; // a carriage return has begun a stretch of drawn text

    [[nodiscard]] std::string Text() const {
        std::string text;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto& row = rows[r];
            text += r == 0 ? "" : "\n";
            text += row.substr(0, row.find_last_not_of(' ') + 1);
        }
        return text;
    }
};

Screen Show(const std::string& bytes) {
    Screen screen;
    std::size_t column = 0;
    for (const char c : bytes) {
        std::string& row = screen.rows.back();
        if (c == '\r') {
            column = 0;
            screen.drawn.emplace_back();
            screen.drawing = true;
        } else if (c == '\n') {
            screen.rows.emplace_back();
            column = 0;
            screen.drawing = false;
        } else if (c >= ' ' && c <= '~') {
            row.resize(std::max(row.size(), column + 1), ' ');
            row[column++] = c;
            if (screen.drawing) {
                screen.drawn.back() += c;
            }
        } else {
            screen.unexpected_byte = true;
        }
    }
    // A stretch of nothing but blanks is the erasing, not a drawn line.
    std::erase_if(screen.drawn, [](const std::string& text) {
        return text.find_first_not_of(' ') == std::string::npos;
    });
    return screen;
}

// What can be read from `fd` now, waiting for it; empty once every writer has closed it.
std::string ReadSomeOf(int fd) {
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got <= 0 ? std::string() : std::string(chunk.data(), static_cast<std::size_t>(got));
    }
}

// Everything read from `fd` until every writer has closed it.
std::string ReadAllOf(int fd) {
    std::string bytes;
    for (std::string chunk = ReadSomeOf(fd); !chunk.empty(); chunk = ReadSomeOf(fd)) {
        bytes += chunk;
    }
    return bytes;
}

// A pseudo-terminal of `columns` columns (0: one that does not say its width).
struct PseudoTerminal {
    int controller = -1;
    int terminal = -1;

    explicit PseudoTerminal(unsigned short columns) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        if (openpty(&controller, &terminal, nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("openpty failed");
        }
    }
    ~PseudoTerminal() {
        CloseTerminal();
        close(controller);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    void CloseTerminal() {
        if (terminal >= 0) {
            close(terminal);
            terminal = -1;
        }
    }

    // What has been written to the terminal side; empty once every process has closed it.
    [[nodiscard]] std::string ReadSome() const { return ReadSomeOf(controller); }

    // Everything written to the terminal side until every process has closed it.
    [[nodiscard]] std::string ReadToEnd() const { return ReadAllOf(controller); }
};

// ----- The line's text.

struct LineCase {
    const char* name;
    ProgressReading reading;
    std::size_t columns;
    std::string expected;
};
void PrintTo(const LineCase& line, std::ostream* out) {
    *out << line.name;
}

const LineCase kLines[] = {
    {"StartOfTheRunHasNoEstimate",
     {Phase::forward_pass, 0, 1000, seconds(0), std::nullopt},
     80,
     "new: forward pass [.....................]   0%  0:00 elapsed, about -:-- left"},
    {"HalfwayFillsHalfTheBar",
     {Phase::forward_pass, 500, 1000, seconds(75), seconds(75)},
     70,
     "new: forward pass [#####......]  50%  1:15 elapsed, about 1:15 left"},
    {"AssemblingKeepsTheBarWhereItWasAndShowsHours",
     {Phase::assembling, 1, 4, seconds(3725), seconds(59)},
     80,
     "new: assembling   [####..............]  25%  1:02:05 elapsed, about 0:59 left"},
    {"CountPastTheTotalShowsAFullBar",
     {Phase::assembling, 7, 5, seconds(9), seconds(0)},
     80,
     "new: assembling   [#####################] 100%  0:09 elapsed, about 0:00 left"},
    {"UnknownWidthIsEightyColumnsAndNoTotalIsNoPerCent",
     {Phase::forward_pass, 0, 0, seconds(0), std::nullopt},
     0,
     "new: forward pass [.....................]   0%  0:00 elapsed, about -:-- left"},
    {"NarrowTerminalDropsTheBarThenTheEnd",
     {Phase::forward_pass, 1, 2, seconds(1), seconds(1)},
     40,
     "new: forward pass  50%  0:01 elapsed,"},
    {"ThreeColumnsShowNothing", {Phase::forward_pass, 1, 2, seconds(1), seconds(1)}, 3, ""},
    {"ABandsFirstTryIsNamedSo",
     {Phase::band_pass, 3, 4, seconds(1), seconds(1), 1},
     80,
     "new: band try     [###############......]  75%  0:01 elapsed, about 0:01 left"},
    {"ABandsLaterTriesAreCounted",
     {Phase::band_pass, 1, 4, seconds(2), std::nullopt, 12},
     80,
     "new: band try 12  [#####................]  25%  0:02 elapsed, about -:-- left"},
};

class ProgressLineText : public testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineText, ShowsPhaseBarPerCentAndTimesWithinTheWidth) {
    const auto& line = GetParam();
    EXPECT_EQ(ProgressLine(line.reading, line.columns), line.expected);
}

INSTANTIATE_TEST_SUITE_P(Readings, ProgressLineText, testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressLineText, NeverReachesTheLastColumnAndFillsTheBarInProportion) {
    for (std::size_t columns = 2; columns <= 300; ++columns) {
        for (const std::uint64_t done : {0, 1, 333, 999, 1000}) {
            const ProgressReading reading{Phase::assembling, done, 1000, seconds(36000),
                                          seconds(35999)};
            const std::string line = ProgressLine(reading, columns);
            ASSERT_LE(line.size(), std::max<std::size_t>(columns, 3) - 3) << columns << " columns";
            const auto open = line.find('[');
            if (open == std::string::npos) {
                continue;
            }
            const auto bar = static_cast<double>(line.find(']') - open - 1);
            const auto filled = static_cast<double>(std::count(line.begin(), line.end(), '#'));
            EXPECT_LE(filled, bar * static_cast<double>(done) / 1000);
            EXPECT_GT(filled + 1, bar * static_cast<double>(done) / 1000);
        }
    }
}

// ----- Reading the counter and estimating what is left.

TEST(PhaseWatchEstimate, FollowsThePaceOfEachPhaseOnItsOwn) {
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::time_point{} + seconds(100);
    lcs::PhaseWatch watch(start);
    SearchProgress progress;
    progress.Begin(Phase::forward_pass, 1000);
    progress.Advance(250);
    auto reading = watch.Read(progress, start + seconds(1));
    EXPECT_EQ(reading.done, 250U);
    EXPECT_EQ(reading.elapsed, seconds(1));
    EXPECT_EQ(reading.left, seconds(3));
    progress.Advance(250);
    EXPECT_EQ(watch.Read(progress, start + milliseconds(2500)).left, seconds(3)); // 2.5 rounded up

    // The next phase goes at its own pace, timed from the first reading that sees it.
    progress.Begin(Phase::assembling, 100);
    progress.Advance(10);
    reading = watch.Read(progress, start + seconds(4));
    EXPECT_EQ(reading.phase, Phase::assembling);
    EXPECT_EQ(reading.left, std::nullopt) << "no headway seen in the phase yet";
    progress.Advance(40);
    reading = watch.Read(progress, start + seconds(5));
    EXPECT_EQ(reading.elapsed, seconds(5));
    EXPECT_EQ(reading.left, seconds(2));
}

// A pass that begins again in the same phase (a band's next try, or whole rows after a try,
// or the next pass after those) is a pass of its own: its figures run from 0 to its own total,
// and what is left of it is timed from when it was first seen.
struct Restart {
    const char* name;
    Phase again;
    std::uint64_t total;
    Phase then; // the phase of the pass after it
};
void PrintTo(const Restart& restart, std::ostream* out) {
    *out << restart.name;
}

class PhaseWatchRestart : public testing::TestWithParam<Restart> {};

TEST_P(PhaseWatchRestart, EachStartRunsFromNothingToItsOwnTotal) {
    const Restart& restart = GetParam();
    const auto start = std::chrono::steady_clock::time_point{};
    lcs::PhaseWatch watch(start);
    SearchProgress progress;
    progress.Begin(Phase::band_pass, 1000);
    progress.Advance(990);
    auto reading = watch.Read(progress, start + seconds(1));
    EXPECT_EQ(reading.done, 990U);
    EXPECT_EQ(reading.band_try, 1U);

    progress.Begin(restart.again, restart.total);
    reading = watch.Read(progress, start + seconds(2));
    EXPECT_EQ(reading.phase, restart.again);
    EXPECT_EQ(reading.done, 0U);
    EXPECT_EQ(reading.total, restart.total);
    EXPECT_EQ(reading.left, std::nullopt) << "no headway seen in this pass yet";
    EXPECT_EQ(reading.band_try, restart.again == Phase::band_pass ? 2U : 0U);
    // A tenth of it in the next four seconds: about 36 seconds left of it.
    progress.Advance(restart.total / 10);
    reading = watch.Read(progress, start + seconds(6));
    EXPECT_EQ(reading.done, restart.total / 10);
    EXPECT_EQ(reading.left, seconds(36));
    progress.Advance(restart.total / 10);
    EXPECT_EQ(watch.Read(progress, start + seconds(10)).done, restart.total / 5)
        << "the readings of a restarted pass keep moving";

    progress.Begin(restart.then, 50);
    progress.Advance(25);
    reading = watch.Read(progress, start + seconds(11));
    EXPECT_EQ(reading.phase, restart.then);
    EXPECT_EQ(reading.done, 25U);
    EXPECT_EQ(reading.total, 50U);
    EXPECT_EQ(reading.elapsed, seconds(11));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PhaseWatchRestart,
    testing::Values(
        Restart{"a wider band's try", Phase::band_pass, 4000, Phase::assembling},
        Restart{"whole rows, a larger total", Phase::forward_pass, 600'000, Phase::assembling},
        Restart{"whole rows, a smaller total", Phase::forward_pass, 100, Phase::assembling},
        Restart{"a try, then whole rows", Phase::band_pass, 3000, Phase::forward_pass}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
        return name;
    });

TEST(PhaseWatchEstimate, AReadingTakenWhileAPassBeginsShowsTheOneBefore) {
    const auto start = std::chrono::steady_clock::time_point{};
    lcs::PhaseWatch watch(start);
    SearchProgress progress;
    progress.Begin(Phase::forward_pass, 1000);
    progress.Advance(500);
    watch.Read(progress, start + seconds(1));
    // The figures of the next pass are stored, the count of starts that publishes them not yet.
    progress.phase.store(Phase::assembling);
    progress.done.store(0);
    progress.total.store(80);
    auto reading = watch.Read(progress, start + seconds(2));
    EXPECT_EQ(reading.phase, Phase::forward_pass);
    EXPECT_EQ(reading.done, 500U);
    EXPECT_EQ(reading.total, 1000U);
    progress.starts.fetch_add(1);
    reading = watch.Read(progress, start + seconds(3));
    EXPECT_EQ(reading.phase, Phase::assembling);
    EXPECT_EQ(reading.total, 80U);
}

// ----- The meter on a pseudo-terminal, fed by a counter the test advances.

// Advances a counter through both phases over `duration` while a meter watches it on a
// terminal of `columns` columns; returns what the terminal received.
std::string MeterOutput(unsigned short columns, std::chrono::milliseconds duration) {
    PseudoTerminal pty(columns);
    SearchProgress progress;
    {
        const ProgressMeter meter(progress, pty.terminal);
        constexpr int kSteps = 20;
        constexpr std::uint64_t kUnits = 1000;
        for (const Phase phase : {Phase::forward_pass, Phase::assembling}) {
            progress.Begin(phase, kUnits);
            for (int step = 0; step < kSteps; ++step) {
                std::this_thread::sleep_for(duration / (2 * kSteps));
                progress.Advance(kUnits / kSteps);
            }
        }
    }
    pty.CloseTerminal();
    return pty.ReadToEnd();
}

struct MeterCase {
    unsigned short columns;
    std::size_t widest; // the longest line that fits
};
void PrintTo(const MeterCase& meter, std::ostream* out) {
    *out << meter.columns << " columns";
}

class MeterOnTerminal : public testing::TestWithParam<MeterCase> {};

TEST_P(MeterOnTerminal, DrawsBothPhasesWithinTheWidthAndErasesItself) {
    const auto [columns, widest] = GetParam();
    const auto started = std::chrono::steady_clock::now();
    const std::string bytes = MeterOutput(columns, std::chrono::milliseconds(1600));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

    const Screen screen = Show(bytes);
    EXPECT_FALSE(screen.unexpected_byte) << bytes;
    EXPECT_EQ(screen.Text(), "") << "the line was not erased: " << bytes;
    EXPECT_EQ(bytes.back(), '\r') << "the cursor must end at the start of the line";
    ASSERT_GE(screen.drawn.size(), 2U) << bytes;
    // Quiet for half a second of 1.6, then at most ten a second.
    EXPECT_LE(static_cast<double>(screen.drawn.size()), (took.count() - 0.5) * 10 + 1);
    bool assembling = false;
    for (const auto& line : screen.drawn) {
        EXPECT_LE(line.size(), widest) << line;
        const bool forward = line.starts_with("new: forward pass [");
        EXPECT_TRUE(forward || line.starts_with("new: assembling   [")) << line;
        EXPECT_FALSE(forward && assembling) << "phases out of order: " << line;
        assembling = assembling || !forward;
    }
    EXPECT_TRUE(assembling) << "the second phase was never shown";
    EXPECT_TRUE(
        std::any_of(screen.drawn.begin(), screen.drawn.end(),
                    [](const auto& line) { return line.find("-:--") == std::string::npos; }))
        << "no estimate of what is left: " << bytes;
}

INSTANTIATE_TEST_SUITE_P(Widths, MeterOnTerminal,
                         testing::Values(MeterCase{72, 69}, MeterCase{0, 77}),
                         [](const auto& info) {
                             return "Columns" + std::to_string(info.param.columns);
                         });

// The per cent a drawn line shows.
int PerCentOf(const std::string& line) {
    const auto percent = line.find('%');
    return percent == std::string::npos || percent < 3 ? -1
                                                       : std::stoi(line.substr(percent - 3, 3));
}

TEST(MeterOnTerminal, ABandsTriesGiveWayToWholeRowsAndEachRunsFromNothing) {
    // Two tries within a band after the first draw, the second as long again, then whole rows
    // with a total far larger than the tries', then assembling: each is named, and each runs
    // from its start to its end.
    PseudoTerminal pty(100);
    SearchProgress progress;
    {
        const ProgressMeter meter(progress, pty.terminal);
        struct Pass {
            Phase phase;
            std::uint64_t total;
            std::chrono::milliseconds lasts;
        };
        for (const Pass& pass :
             {Pass{Phase::band_pass, 1000, std::chrono::milliseconds(800)},
              Pass{Phase::band_pass, 1000, std::chrono::milliseconds(400)},
              Pass{Phase::forward_pass, 1'000'000, std::chrono::milliseconds(800)},
              Pass{Phase::assembling, 100, std::chrono::milliseconds(300)}}) {
            constexpr int kSteps = 10;
            progress.Begin(pass.phase, pass.total);
            for (int step = 0; step < kSteps; ++step) {
                std::this_thread::sleep_for(pass.lasts / kSteps);
                progress.Advance(pass.total / kSteps);
            }
        }
    }
    pty.CloseTerminal();
    const Screen screen = Show(pty.ReadToEnd());
    EXPECT_EQ(screen.Text(), "");
    std::vector<std::string> names;
    std::vector<int> forward;
    for (const auto& line : screen.drawn) {
        const std::string name = line.substr(5, line.find('[') - 5);
        if (names.empty() || names.back() != name) {
            names.push_back(name);
        }
        if (name.starts_with("forward pass")) {
            forward.push_back(PerCentOf(line));
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"band try     ", "band try 2   ", "forward pass ",
                                               "assembling   "}));
    ASSERT_GE(forward.size(), 3U);
    EXPECT_LE(forward.front(), 30) << "whole rows start from nothing";
    EXPECT_GE(forward.back(), 60) << "whole rows run on";
    EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
}

TEST(MeterOnTerminal, ShortSearchDrawsNothing) {
    EXPECT_EQ(MeterOutput(80, std::chrono::milliseconds(100)), "");
}

TEST(MeterOnTerminal, HooksTheEndingSignalsOnlyWhileTheLineIsShown) {
    PseudoTerminal pty(80);
    SearchProgress progress;
    {
        const ProgressMeter meter(progress, pty.terminal);
        EXPECT_EQ(batch::CurrentSignalHook(), nullptr) << "hooked before anything was drawn";
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_NE(batch::CurrentSignalHook(), nullptr) << "not hooked while the line is shown";
    }
    EXPECT_EQ(batch::CurrentSignalHook(), nullptr);
}

// Every allocation the meter makes, failed in turn: the meter then draws less or nothing, and
// whatever it drew is erased.
TEST(MeterOnTerminal, AllocationFailureAnywhereStopsTheDrawingAndErasesTheLine) {
    for (long allocation = 0;; ++allocation) {
        PseudoTerminal pty(80);
        SearchProgress progress;
        progress.Begin(Phase::forward_pass, 100);
        progress.Advance(40);
        testsupport::allocations_before_failure.store(allocation);
        {
            const ProgressMeter meter(progress, pty.terminal);
            if (testsupport::allocations_before_failure.load() >=
                0) { // a drawing thread was started
                std::this_thread::sleep_for(std::chrono::milliseconds(550));
            }
        }
        const bool failed = testsupport::allocations_before_failure.exchange(-1) < 0;
        pty.CloseTerminal();
        const Screen screen = Show(pty.ReadToEnd());
        EXPECT_FALSE(screen.unexpected_byte) << "allocation " << allocation;
        EXPECT_EQ(screen.Text(), "") << "allocation " << allocation;
        if (!failed) {
            break;
        }
        ASSERT_LT(allocation, 100) << "the meter allocates without end";
    }
}

TEST(MeterOffTerminal, PipeGetsNothing) {
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    SearchProgress progress;
    {
        const ProgressMeter meter(progress, ends[1]);
        progress.Begin(Phase::forward_pass, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        progress.Advance(5);
    }
    close(ends[1]);
    std::array<char, 16> chunk{};
    EXPECT_EQ(read(ends[0], chunk.data(), chunk.size()), 0);
    close(ends[0]);
}

// ----- What the search counts.

TEST(SearchCounts, BothPhasesWithinTheirTotals) {
    std::mt19937 random(11);
    std::string S1(20'000, 'a');
    std::string S2(15'000, 'a');
    for (auto* line : {&S1, &S2}) {
        for (char& c : *line) {
            c = static_cast<char>('a' + random() % 4);
        }
    }
    SearchProgress progress;
    std::string Key;
    lcs::SearchOptions options;
    options.progress = &progress;
    ASSERT_EQ(lcs::FindKey(S1, S2, Key, options), lcs::Outcome::ok);
    std::string uncounted;
    ASSERT_EQ(lcs::FindKey(S1, S2, uncounted), lcs::Outcome::ok);
    EXPECT_EQ(Key, uncounted);
    EXPECT_EQ(progress.phase.load(), Phase::assembling);
    EXPECT_GT(progress.done.load(), 0U);
    EXPECT_LE(progress.done.load(), progress.total.load());
}

// ----- The built program.

// Two random lines long enough that the search takes a second or more on one processor; an
// unoptimised build searches many times slower, and needs no more than half of them, and one
// with AddressSanitizer some thirty times slower (a minute for the longest lines), a quarter.
#if BATCHPAIR_SANITIZE
constexpr std::size_t kLongLine = 125'000;
#elif defined(NDEBUG)
constexpr std::size_t kLongLine = 500'000;
#else
constexpr std::size_t kLongLine = 250'000;
#endif
// Their longest common subsequence is about 0.65 of a line: a Key longer than half of one
// shows the search ran to its end.
std::string LongInput(std::size_t length = kLongLine) {
    std::mt19937 random(2026);
    std::string input;
    for (int line = 0; line < 2; ++line) {
        for (std::size_t at = 0; at < length; ++at) {
            input += "ACGT"[random() % 4];
        }
        input += "\r\n";
    }
    return input;
}

// Starts the program in `dir` after `prepare` has set up the child's descriptors, on the
// `cpu`-th processor this process may use (all of them when `cpu` is empty).
template <typename Prepare>
pid_t Start(const std::filesystem::path& dir, std::optional<int> cpu, Prepare prepare) {
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        prepare();
        if ((cpu && !testsupport::PinToProcessor(*cpu)) || chdir(dir.c_str()) != 0) {
            _exit(120);
        }
        execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    return child;
}

int ExitStatus(pid_t child) {
    const int status = WaitStatus(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the program with both output streams on the terminal of `pty`, pinned to one
// processor; `prepare` runs in the child after that, before the program starts.
template <typename Prepare>
pid_t StartOnTerminal(const ScratchDir& dir, int cpu, PseudoTerminal& pty, Prepare prepare) {
    const pid_t child = Start(dir.path(), cpu, [&] {
        close(pty.controller);
        login_tty(pty.terminal);
        prepare();
    });
    pty.CloseTerminal();
    return child;
}
pid_t StartOnTerminal(const ScratchDir& dir, int cpu, PseudoTerminal& pty) {
    return StartOnTerminal(dir, cpu, pty, [] {});
}

// Reads the terminal into `bytes` until a progress line has begun; false if the program
// closed the terminal first (`bytes` then holds what it did show).
bool ReadUntilDrawn(const PseudoTerminal& pty, std::string& bytes) {
    while (bytes.find("new: ") == std::string::npos) {
        const std::string more = pty.ReadSome();
        if (more.empty()) {
            return false;
        }
        bytes += more;
    }
    return true;
}

// A run with both output streams on a pseudo-terminal, pinned to one processor so that it
// stays long however many the search could use.
struct TerminalRun {
    int exit_status;
    std::string bytes;
};
// `file_size_limit` bounds what the program may write to a file, in bytes (none if unset).
TerminalRun RunOnTerminal(const ScratchDir& dir, int cpu,
                          std::optional<rlim_t> file_size_limit = std::nullopt) {
    PseudoTerminal pty(100);
    const pid_t child = StartOnTerminal(dir, cpu, pty, [&] {
        if (file_size_limit) {
            testsupport::LimitFileSizeInChild(*file_size_limit);
        }
    });
    std::string bytes = testsupport::WithoutCoverageReports(pty.ReadToEnd());
    return {ExitStatus(child), std::move(bytes)};
}

void ExpectProgressShownAndErased(const std::string& bytes, const std::string& console) {
    const Screen screen = Show(bytes);
    EXPECT_FALSE(screen.unexpected_byte);
    EXPECT_FALSE(screen.drawn.empty()) << "no progress line on a long run";
    for (const auto& line : screen.drawn) {
        EXPECT_TRUE(line.starts_with("new: ")) << line;
        EXPECT_LE(line.size(), 97U) << line;
    }
    // The line feeds of a message come back from the terminal as CR LF.
    std::string expected;
    for (const char c : console) {
        expected += c == '\n' ? "\r\n" : std::string(1, c);
    }
    EXPECT_TRUE(bytes.ends_with("\r" + expected)) << "the line was not erased first";
    EXPECT_EQ(screen.Text(), console) << "the console must show what it shows without the line";
}

TEST(ProgramProgress, LongRunDrawsOnTheTerminalOnlyAndKeepsTheOutput) {
    ScratchDir on_terminal;
    ScratchDir to_file;
    ScratchDir to_pipe;
    const std::string input = LongInput();
    for (const auto* dir : {&on_terminal, &to_file, &to_pipe}) {
        dir->write("Input.TXT", input);
    }

    // Standard error as a file and as a pipe, beside the run on the terminal.
    const auto file = to_file.path() / "stderr";
    const pid_t file_child = Start(to_file.path(), std::nullopt, [&] {
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    });
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    const pid_t pipe_child = Start(to_pipe.path(), std::nullopt, [&] {
        dup2(ends[1], STDOUT_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[0]);
    });
    close(ends[1]);

    const TerminalRun terminal = RunOnTerminal(on_terminal, 0);
    EXPECT_EQ(terminal.exit_status, 0);
    ExpectProgressShownAndErased(terminal.bytes, "");

    const std::string piped = ReadAllOf(ends[0]);
    close(ends[0]);
    EXPECT_EQ(ExitStatus(pipe_child), 0);
    EXPECT_EQ(piped, "");
    EXPECT_EQ(ExitStatus(file_child), 0);
    EXPECT_EQ(to_file.read("stderr"), "");

    const auto answer = to_file.read("Output.TXT");
    ASSERT_TRUE(answer.has_value());
    EXPECT_GT(answer->size(), kLongLine / 2);
    EXPECT_EQ(on_terminal.read("Output.TXT"), answer);
    EXPECT_EQ(to_pipe.read("Output.TXT"), answer);
}

TEST(ProgramProgress, FailureAfterALongSearchShowsOnlyItsMessage) {
    ScratchDir dir;
    dir.write("Input.TXT", LongInput());
    // The result cannot be written once it is found: a file may hold no more than one byte.
    // Each long run on a processor of its own, where there are enough, since tests run at once.
    const TerminalRun terminal = RunOnTerminal(dir, 1, 1);
    EXPECT_EQ(terminal.exit_status, 255);
    ExpectProgressShownAndErased(terminal.bytes,
                                 std::string(lcs::MessageFor(lcs::Outcome::cannot_write_output)));
}

// Ending the program while the line is shown: the key that interrupts, typed on the terminal,
// and a request to terminate from elsewhere.
struct Ending {
    const char* name;
    int signal;
    bool typed; // as the interrupt key (Ctrl-C) on the terminal, which echoes "^C"
};
void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class ProgramEnded : public testing::TestWithParam<Ending> {};

TEST_P(ProgramEnded, WhileTheLineIsShownErasesItAndEndsByTheSignal) {
    const auto& ending = GetParam();
    ScratchDir dir;
    dir.write("Input.TXT", LongInput());
    PseudoTerminal pty(100);
    const pid_t child = StartOnTerminal(dir, 3, pty);
    std::string bytes;
    ASSERT_TRUE(ReadUntilDrawn(pty, bytes)) << "the program ended before drawing: " << bytes;
    if (ending.typed) {
        ASSERT_EQ(write(pty.controller, "\x03", 1), 1);
    } else {
        kill(child, ending.signal);
    }
    bytes += pty.ReadToEnd();
    const int status = WaitStatus(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status;
    const Screen screen = Show(bytes);
    EXPECT_FALSE(screen.unexpected_byte);
    EXPECT_EQ(screen.Text(), "") << "the line was not erased: " << bytes;
    EXPECT_EQ(bytes.back(), '\r');
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEnded,
                         testing::Values(Ending{"InterruptKey", SIGINT, true},
                                         Ending{"Terminate", SIGTERM, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z while the line is shown, as a shell with job control runs the program: as a job in a
// process group of its own that has the terminal. When the program stops, the shell takes the
// terminal back and says so on a line of its own, then continues the program in the
// background (`bg`) or gives it the terminal again and continues it (`fg`).
struct Suspension {
    const char* name;
    bool foreground; // continued with the terminal
};
void PrintTo(const Suspension& suspension, std::ostream* out) {
    *out << suspension.name;
}

constexpr std::string_view kStopped = "[1]+  Stopped";

class ProgramSuspended : public testing::TestWithParam<Suspension> {};

TEST_P(ProgramSuspended, ErasesTheLineBeforeItStopsAndDrawsItAgainOnlyInTheForeground) {
    const auto& suspension = GetParam();
    ScratchDir dir;
    dir.write("Input.TXT", LongInput(kLongLine * 8 / 5));
    PseudoTerminal pty(100);
    // Only calls that are safe after a fork from a threaded process.
    const pid_t shell = StartOnTerminal(dir, 5, pty, [&] {
        // The shell's own calls on the terminal go through while it is not the foreground.
        std::signal(SIGTTOU, SIG_IGN);
        const pid_t program = fork();
        if (program == 0) {
            setpgid(0, 0);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            std::signal(SIGTTOU, SIG_DFL);
            return; // on to start the program
        }
        setpgid(program, program);
        int status = 0;
        while (waitpid(program, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (!WIFSTOPPED(status)) {
            _exit(124);
        }
        tcsetpgrp(STDIN_FILENO, getpgrp());
        batch::WriteAll(STDOUT_FILENO, "\n");
        batch::WriteAll(STDOUT_FILENO, kStopped);
        batch::WriteAll(STDOUT_FILENO, "\n");
        if (suspension.foreground) {
            tcsetpgrp(STDIN_FILENO, program);
        }
        kill(-program, SIGCONT);
        status = WaitStatus(program);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
    });
    std::string bytes;
    ASSERT_TRUE(ReadUntilDrawn(pty, bytes)) << "the program ended before drawing: " << bytes;
    ASSERT_EQ(write(pty.controller, "\x1a", 1), 1); // Ctrl-Z
    bytes += pty.ReadToEnd();
    EXPECT_EQ(ExitStatus(shell), 0) << bytes;
    const auto answer = dir.read("Output.TXT");
    ASSERT_TRUE(answer.has_value());
    EXPECT_GT(answer->size(), kLongLine / 2);

    const std::size_t stopped = bytes.find(kStopped);
    ASSERT_NE(stopped, std::string::npos) << "the program never stopped: " << bytes;
    const Screen screen = Show(bytes);
    EXPECT_FALSE(screen.unexpected_byte);
    // The line was erased before the shell's line, and what came after is gone as well.
    EXPECT_EQ(screen.Text(), "\n" + std::string(kStopped) + "\n") << bytes;
    const Screen after = Show(bytes.substr(stopped + kStopped.size()));
    if (suspension.foreground) {
        ASSERT_FALSE(after.drawn.empty()) << "not drawn again in the foreground: " << bytes;
        EXPECT_TRUE(after.drawn.front().starts_with("new: ")) << bytes;
    } else {
        EXPECT_EQ(bytes.substr(stopped + kStopped.size()), "\r\n")
            << "written to the terminal in the background";
    }
}

INSTANTIATE_TEST_SUITE_P(Continued, ProgramSuspended,
                         testing::Values(Suspension{"InTheBackground", false},
                                         Suspension{"InTheForeground", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramProgress, SuspendedTerminalOutputDoesNotHoldTheProgramUp) {
    ScratchDir dir;
    dir.write("Input.TXT", LongInput());
    PseudoTerminal pty(100);
    const pid_t child = StartOnTerminal(dir, 4, pty);
    std::string bytes;
    ASSERT_TRUE(ReadUntilDrawn(pty, bytes)) << "the program ended before drawing: " << bytes;
    ASSERT_EQ(write(pty.controller, "\x13", 1), 1); // Ctrl-S
    int status = 0;
    pid_t ended = 0;
    for (int wait = 0; wait < 1200 && ended == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = waitpid(child, &status, WNOHANG);
    }
    ASSERT_EQ(write(pty.controller, "\x11", 1), 1); // Ctrl-Q
    if (ended == 0) {
        status = WaitStatus(child);
    }
    EXPECT_EQ(ended, child) << "the program waited for the terminal's output to resume";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto answer = dir.read("Output.TXT");
    ASSERT_TRUE(answer.has_value());
    EXPECT_GT(answer->size(), kLongLine / 2);
}

TEST(ProgramProgress, LongRunInTheBackgroundDrawsNothing) {
    ScratchDir dir;
    dir.write("Input.TXT", LongInput());
    PseudoTerminal pty(100);
    const pid_t child = StartOnTerminal(dir, 2, pty, [] {
        // The program runs in a process group of its own, not the terminal's foreground
        // group, as `new &` does from a shell; this process waits for it and passes on its
        // status.
        const pid_t program = fork();
        if (program != 0) {
            const int status = WaitStatus(program);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
        }
        setpgid(0, 0);
    });
    const std::string bytes = pty.ReadToEnd();
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(bytes, "");
    const auto answer = dir.read("Output.TXT");
    ASSERT_TRUE(answer.has_value());
    EXPECT_GT(answer->size(), kLongLine / 2);
}

TEST(ProgramProgress, ShortRunDrawsNothing) {
    ScratchDir dir;
    dir.write("Input.TXT", "ABCBDAB\r\nBDCABA\r\n");
    const TerminalRun terminal = RunOnTerminal(dir, 0);
    EXPECT_EQ(terminal.exit_status, 0);
    EXPECT_EQ(terminal.bytes, "");
    EXPECT_EQ(dir.read("Output.TXT"), "BCBA");
}

} // namespace
