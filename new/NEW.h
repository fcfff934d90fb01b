// The common-subsequence finder: reads two lines from "Input.TXT" and writes the first of
// their longest common subsequences to "Output.TXT". The program's `main` only calls
// RunProgram; the pieces are public so that tests and fuzz targets can drive them alone.
#pragma once

#include "progress.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lcs {

// The program's name, as its messages give it.
constexpr std::string_view kProgramName = "new";

// Every way a run can end. Each failure has exactly one console message, all different
// (MessageFor's table checks it at compile time; `cannot_write_output` stays last).
enum class Outcome {
    ok,
    cannot_open_input,
    no_memory_string1,
    no_memory_string2,
    no_memory_positions,
    no_memory_masks,
    no_memory_checkpoints,
    no_memory_block_rows,
    no_memory_key,
    cannot_write_output,
};

// The console message for a failure; it begins with a newline. Empty for `ok`, and for a
// value past the last Outcome, so that every message can be listed in turn.
std::string_view MessageFor(Outcome outcome);

// Collects the two lines from the bytes of the input file, fed in pieces of any size: every
// CR is dropped, a Ctrl-Z ends the input, line 1 runs up to the first LF and line 2 up to the
// next LF or the end. Bytes after line 2 are not looked at.
class LineSplitter {
  public:
    // Takes the next piece of the file. Returns false once both lines are complete and no
    // more input is wanted. Growing a line may throw std::bad_alloc; line_being_read() then
    // tells which one it was.
    bool Feed(std::string_view bytes, std::string& S1, std::string& S2);
    // 0 while line 1 is being read, 1 for line 2, 2 when both are complete.
    [[nodiscard]] int line_being_read() const { return line_; }

  private:
    int line_ = 0;
};

// How FindKey may go about its work; no choice here changes the Key it finds.
struct SearchOptions {
    // How many rows the reconstruction recomputes at a time (0: its own choice).
    std::size_t block_rows = 0;
    // How many levels of checkpoints it keeps, 1 to 3 (0: its own choice).
    std::size_t levels = 0;
    // How many threads work at once (0: one per processor the process may run on, or one
    // alone for a small search).
    unsigned threads = 0;
    // Where to count the work done, for a progress display (none if null).
    SearchProgress* progress = nullptr;
    // How many words of a row a worker sweeps as one strip (0: its own choice).
    std::size_t strip_words = 0;
    // Whether the search looks for the Key inside a band of diagonals first (band.cpp):
    // by its own choice, never (whole rows only), or always (the band widens until it holds
    // the Key, however wide that makes it).
    enum class Band { chosen, never, always };
    Band band = Band::chosen;
    // The half-width of the first band tried (0: its own choice).
    std::size_t first_band = 0;
};

// Finds the first longest common subsequence of S1 and S2: among all longest chains of
// equal-character pairs, the one that is smallest when its pairs are compared in turn by
// position in S1 and then by position in S2. Its characters go to Key.
Outcome FindKey(std::string_view S1, std::string_view S2, std::string& Key,
                const SearchOptions& options = {});

// A way to find the Key of two lines: FindKey for the program, others for its benchmarks.
using KeyFinder = Outcome (*)(std::string_view S1, std::string_view S2, std::string& Key);

// A whole run with `find`: read, find, write Key whole to "Output.TXT" in the current folder
// through a file of its own that takes its place once complete, so an earlier "Output.TXT" is
// either replaced completely or left as it was. Prints the message of a failure. Returns the
// process exit status: 0 after a complete run, 255 after a failure (also when its message
// could not be printed, which standard error then reports).
int RunWith(KeyFinder find);

// The program's run: RunWith the search, which shows its progress on a terminal.
int RunProgram();

} // namespace lcs
