// Drawing the progress line: the reading of the counter and the estimate of what is left, the
// line's text, the drawing thread, and the signals that erase the line before the program
// stops or ends.

#include "app/progress_meter.h"

#include "fd_io.h"
#include "signals.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lcs {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kQuietStart = std::chrono::milliseconds(500);  // short runs show nothing
constexpr auto kRedrawEvery = std::chrono::milliseconds(100); // at most ten redraws a second
constexpr std::size_t kDefaultColumns = 80;
// The columns left free at the end of the line: one so that the cursor never wraps to the next
// line, two for the "^C" that the terminal echoes after the line when the user interrupts.
constexpr std::size_t kEchoColumns = 2;
constexpr std::size_t kFreeColumns = 1 + kEchoColumns;
constexpr std::size_t kNarrowestBar = 10; // a bar narrower than this tells nothing
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerHour = 3600;
constexpr int kPercent = 100;

// The passes' names, padded to one width so that the bar does not move when the pass changes:
// a band's tries are counted from the second on.
constexpr std::size_t kNameWidth = 12;
std::string NameOf(const ProgressReading& reading) {
    std::string name;
    switch (reading.phase) {
    case SearchProgress::Phase::band_pass:
        name = "band try";
        if (reading.band_try > 1) {
            name += ' ';
            name += std::to_string(reading.band_try);
        }
        break;
    case SearchProgress::Phase::forward_pass:
        name = "forward pass";
        break;
    case SearchProgress::Phase::assembling:
        name = "assembling";
        break;
    }
    name.resize(std::max(name.size(), kNameWidth), ' ');
    return name;
}

void AppendTwoDigits(std::string& text, long long value) {
    text += static_cast<char>('0' + value / 10);
    text += static_cast<char>('0' + value % 10);
}

// M:SS under an hour, H:MM:SS from then on.
std::string ClockTime(std::chrono::seconds time) {
    const long long seconds = std::max<long long>(0, time.count());
    std::string text;
    if (seconds >= kSecondsPerHour) {
        text += std::to_string(seconds / kSecondsPerHour);
        text += ':';
        AppendTwoDigits(text, seconds / kSecondsPerMinute % kSecondsPerMinute);
    } else {
        text += std::to_string(seconds / kSecondsPerMinute);
    }
    text += ':';
    AppendTwoDigits(text, seconds % kSecondsPerMinute);
    return text;
}

} // namespace

std::string ProgressLine(const ProgressReading& reading, std::size_t columns) {
    const std::size_t width =
        std::max(columns == 0 ? kDefaultColumns : columns, kFreeColumns) - kFreeColumns;
    const std::uint64_t done = std::min(reading.done, reading.total);
    const double fraction =
        reading.total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(reading.total);

    std::string head = "new: ";
    head += NameOf(reading);
    head += ' ';
    std::string tail = " ";
    const std::string percent = std::to_string(static_cast<int>(fraction * kPercent));
    tail.append(3 - percent.size(), ' ');
    tail += percent;
    tail += "%  ";
    tail += ClockTime(reading.elapsed);
    tail += " elapsed, about ";
    tail += reading.left ? ClockTime(*reading.left) : "-:--";
    tail += " left";

    std::string line = head;
    const std::size_t around = head.size() + tail.size() + 2; // the bar's brackets
    if (width >= around + kNarrowestBar) {
        const std::size_t bar = width - around;
        const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(bar));
        line += '[';
        line.append(filled, '#');
        line.append(bar - filled, '.');
        line += ']';
        line += tail;
    } else {
        line += std::string_view(tail).substr(1);
    }
    line.resize(std::min(line.size(), width));
    return line;
}

PhaseWatch::PhaseWatch(std::chrono::steady_clock::time_point start)
    : start_(start), since_(start) {}

ProgressReading PhaseWatch::Read(const SearchProgress& progress,
                                 std::chrono::steady_clock::time_point now) {
    SearchProgress::Figures figures;
    // Within one start the phase and the total stay as they began: other figures under the same
    // count are those of a pass that is beginning, whose count is not yet out.
    const bool whole =
        progress.Read(figures) && (figures.start != start_seen_ ||
                                   (figures.phase == last_.phase && figures.total == last_.total));
    if (whole) {
        if (figures.start != start_seen_) {
            // A pass begins: its own pace from here, or from the search's start for the first.
            if (start_seen_ != 0 || figures.start != 1) {
                since_ = now;
                done_since_ = figures.done;
            }
            start_seen_ = figures.start;
            band_tries_ += figures.phase == SearchProgress::Phase::band_pass ? 1 : 0;
        }
        last_.phase = figures.phase;
        last_.band_try = figures.phase == SearchProgress::Phase::band_pass ? band_tries_ : 0;
        last_.total = figures.total;
        last_.done = std::min(figures.done, figures.total);
    }
    ProgressReading reading = last_;
    reading.elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start_);
    reading.left.reset();
    const std::chrono::duration<double> spent = now - since_;
    if (reading.done > done_since_ && spent.count() > 0) {
        const double pace = static_cast<double>(reading.done - done_since_) / spent.count();
        const double left = static_cast<double>(reading.total - reading.done) / pace;
        reading.left = std::chrono::seconds(static_cast<long long>(std::ceil(left)));
    }
    return reading;
}

namespace {

using batch::WriteAll;

// Whether the line may be written now without harm: not while the program runs in the
// background, where the line would land among another program's output (or stop the program,
// under `stty tostop`), and not while the terminal's output is suspended (Ctrl-S), where the
// write would wait, and the program's end with it, until the output is resumed. A terminal
// that cannot say which process group has it is taken to be ours. Calls only functions that
// are safe in a signal handler.
bool MayWrite(int terminal) {
    const pid_t foreground = tcgetpgrp(terminal);
    if (foreground != -1 && foreground != getpgrp()) {
        return false;
    }
    pollfd ready{terminal, POLLOUT, 0};
    return poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

// The terminal's width in columns, or 0 when it does not say.
std::size_t ColumnsOf(int terminal) {
    winsize size{};
    return ioctl(terminal, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// ---------------------------------------------------------------------------------------
// Signals while the line is shown.
//
// A hang-up, an interrupt or a request to terminate would end the program with the line still
// on the terminal, and Ctrl-Z would stop it there, to stay above whatever the shell prints
// next. The program's signal handling calls a hook first; while the line is shown, the hook
// erases it. After a stop the line is drawn afresh by the next redraw, once the program is
// continued and runs in the foreground; continued in the background (`bg`), it draws nothing.
// The drawing thread blocks these signals, so the hook runs in another thread; it lets a
// redraw in progress finish, and no redraw starts while the program stops or after it has
// begun to end.

// Shared by the drawing thread and the hook.
std::atomic<int> line_terminal{-1};
std::atomic<std::size_t> line_length{0}; // the columns the shown line covers (0: none shown)
std::atomic<bool> redrawing{false};
std::atomic<bool> ending{false};
std::atomic<bool> stopping{false};

// Blanks `length` columns from the start of the line, and the columns an echoed "^C" takes
// after them, and puts the cursor back at the start of the line, where it was before the first
// redraw. Calls nothing but write(), so that it can be called from a signal handler, and when
// memory has run out.
void EraseLine(int terminal, std::size_t length) {
    if (length == 0) {
        return;
    }
    static constexpr std::string_view kBlanks = "                                ";
    bool writable = WriteAll(terminal, "\r");
    for (std::size_t left = length + kEchoColumns; writable && left > 0;) {
        const std::size_t now = std::min(left, kBlanks.size());
        writable = WriteAll(terminal, kBlanks.substr(0, now));
        left -= now;
    }
    WriteAll(terminal, "\r");
}

// Erases the line for a signal, once a redraw in progress is over. A terminal that does not
// take that redraw (its output suspended) is waited for a tenth of a second at most.
void EraseForSignal() {
    constexpr int kWaits = 100;
    constexpr timespec kWait{0, 1'000'000};
    for (int wait = 0; redrawing.load() && wait < kWaits; ++wait) {
        nanosleep(&kWait, nullptr);
    }
    if (const int terminal = line_terminal.load(); MayWrite(terminal)) {
        EraseLine(terminal, line_length.load());
        line_length.store(0);
    }
}

// The hook of the signals.
void OnSignal(batch::SignalMoment moment) {
    switch (moment) {
    case batch::SignalMoment::ending:
        ending.store(true);
        EraseForSignal();
        break;
    case batch::SignalMoment::stopping:
        stopping.store(true);
        EraseForSignal();
        break;
    case batch::SignalMoment::continued:
        stopping.store(false);
        break;
    }
}

// Makes the signals erase the line on `terminal`, for as long as it lives.
class SignalsErase {
  public:
    explicit SignalsErase(int terminal) {
        line_terminal.store(terminal);
        batch::SetSignalHook(OnSignal);
    }
    ~SignalsErase() { batch::SetSignalHook(nullptr); }
    SignalsErase(const SignalsErase&) = delete;
    SignalsErase& operator=(const SignalsErase&) = delete;
    SignalsErase(SignalsErase&&) = delete;
    SignalsErase& operator=(SignalsErase&&) = delete;
};

// ---------------------------------------------------------------------------------------
// Drawing.

// The line on the terminal that the meter owns, rewritten in place: a carriage return, the new
// text, and blanks over whatever the previous text had beyond it. Erased when it goes out of
// scope, however the drawing ended.
class TerminalLine {
  public:
    explicit TerminalLine(int terminal) : terminal_(terminal) {}
    ~TerminalLine() {
        if (const std::size_t length = line_length.load(); length != 0 && MayWrite(terminal_)) {
            EraseLine(terminal_, length);
        }
        line_length.store(0);
    }
    TerminalLine(const TerminalLine&) = delete;
    TerminalLine& operator=(const TerminalLine&) = delete;
    TerminalLine(TerminalLine&&) = delete;
    TerminalLine& operator=(TerminalLine&&) = delete;

    // Shows `text` if the terminal may be written to now. False once it refuses to be
    // written to, or the program is ending.
    bool Show(const std::string& text) {
        if (line_length.load() == 0) {
            shown_.clear(); // nothing of it is on the terminal: erased for a stop, or never drawn
        }
        if (text == shown_ || !MayWrite(terminal_)) {
            return true;
        }
        std::string bytes = "\r";
        bytes += text;
        bytes.append(shown_.size() - std::min(shown_.size(), text.size()), ' ');
        redrawing.store(true);
        if (ending.load() || stopping.load()) {
            redrawing.store(false);
            return !ending.load();
        }
        shown_ = text;
        line_length.store(std::max(line_length.load(), text.size()));
        const bool written = WriteAll(terminal_, bytes);
        line_length.store(text.size());
        redrawing.store(false);
        return written;
    }

  private:
    int terminal_;
    std::string shown_;
};

// Sleeps until a given time, or less when the search ends.
class Sleep {
  public:
    explicit Sleep(std::stop_token stop) : stop_(std::move(stop)) {}

    // False once the search has ended.
    bool Until(Clock::time_point until) {
        std::unique_lock lock(mutex_);
        wake_.wait_until(lock, stop_, until, [] { return false; });
        return !stop_.stop_requested();
    }

  private:
    std::stop_token stop_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
};

void Draw(const std::stop_token& stop, const SearchProgress& progress, int terminal,
          Clock::time_point start) {
    // The signals' hook then runs in another thread.
    const sigset_t hooked_signals = batch::HookedSignalSet();
    pthread_sigmask(SIG_BLOCK, &hooked_signals, nullptr);
    try {
        Sleep sleep(stop);
        if (!sleep.Until(start + kQuietStart)) {
            return;
        }
        // The line is erased before the signals get their default actions back.
        const SignalsErase signals(terminal);
        TerminalLine line(terminal);
        PhaseWatch watch(start);
        while (line.Show(ProgressLine(watch.Read(progress, Clock::now()), ColumnsOf(terminal))) &&
               sleep.Until(Clock::now() + kRedrawEvery)) {
        }
    } catch (const std::bad_alloc&) {
        // No memory to wait or to make the text with: the drawing stops, its line erased, and
        // the search goes on without it.
    }
}

} // namespace

ProgressMeter::ProgressMeter(const SearchProgress& progress, int terminal) {
    if (isatty(terminal) != 1) {
        return;
    }
    try {
        drawer_ = std::jthread(Draw, std::cref(progress), terminal, Clock::now());
    } catch (const std::system_error&) {
        // No thread to spare: the search runs as it does without a terminal.
    } catch (const std::bad_alloc&) {
        // No memory for the thread: the same.
    }
}

} // namespace lcs
