// The progress line of a long search, drawn on a terminal.
//
// When standard error is a terminal, a drawing thread watches the search's progress counter:
// it stays quiet for the first half second, so that short runs show nothing, then redraws one
// line at most ten times a second - the pass (a band's try, the forward pass over whole rows,
// assembling), a bar, the per cent done, the time since the search began and an estimate of
// what is left of the pass - and erases the line when the
// search is over, whatever its outcome, leaving the terminal as it found it. The line is
// rewritten in place with a carriage return, with blanks and no control sequence, and fits
// the terminal's width, read at every redraw. A signal that ends the program while the line
// is shown (hang-up, interrupt, terminate) erases it before the program ends by it; Ctrl-Z
// (SIGTSTP) erases it before the program stops, and the line comes back at the first redraw
// after the program is continued in the foreground.
// Nothing is written while the program runs in the background or while the terminal's output
// is suspended, so the line never lands among another program's output and never holds the
// program up. When standard error is not a terminal nothing is drawn and no thread is started.
// The thread sleeps between redraws and reads three relaxed atomics per redraw, so the search
// pays nothing it could measure.
#pragma once

#include "base/progress.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace lcs {

// What one redraw shows.
struct ProgressReading {
    SearchProgress::Phase phase = SearchProgress::Phase::forward_pass;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::chrono::seconds elapsed{0};
    // What is left of the phase, or nothing until the phase has made some headway (shown as
    // "-:--").
    std::optional<std::chrono::seconds> left;
    std::size_t band_try = 0; // for a band's pass, which try it is (1, 2, ...)
};

// The line for `reading` on a terminal of `columns` columns (0: unknown, taken as 80). It is
// at most columns - 3 characters long, so that neither the cursor nor the "^C" that the
// terminal echoes on an interrupt wraps to the next line; when the terminal is too narrow for
// all of it, the bar goes first and then the end of the text.
std::string ProgressLine(const ProgressReading& reading, std::size_t columns);

// Reads a search's progress for each redraw, and estimates what is left of the pass that is
// running from its pace since the first reading that saw it begin (since `start`, for the
// search's first pass). Every start of a pass is its own, even of the phase of the one before
// (a band's tries, one after another): its figures run from 0 to its total. A reading taken
// while a pass begins shows the figures read before it.
class PhaseWatch {
  public:
    explicit PhaseWatch(std::chrono::steady_clock::time_point start);
    ProgressReading Read(const SearchProgress& progress, std::chrono::steady_clock::time_point now);

  private:
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point since_;
    std::uint64_t done_since_ = 0;
    std::uint32_t start_seen_ = 0; // the count of starts of the pass read last (0: none yet)
    std::size_t band_tries_ = 0;
    ProgressReading last_;
};

// Draws the progress of `progress` on `terminal` (standard error unless told otherwise) for as
// long as the object lives, if that file descriptor is a terminal. The line is erased before
// the destructor returns.
class ProgressMeter {
  public:
    explicit ProgressMeter(const SearchProgress& progress, int terminal = STDERR_FILENO);
    ~ProgressMeter() = default;
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;
    ProgressMeter(ProgressMeter&&) = delete;
    ProgressMeter& operator=(ProgressMeter&&) = delete;

  private:
    std::jthread drawer_; // stopped and joined on destruction; it erases its line first
};

} // namespace lcs
