// The program frame of the common-subsequence finder: reads two lines from "Input.TXT", has
// the search find the first of their longest common subsequences, and writes it to
// "Output.TXT". The program's `main` only calls RunProgram; the pieces are public so that
// tests and fuzz targets can drive them alone. Reading costs one pass over the two lines and
// their room, reserved at once from the file's size; writing one pass over the Key.
#pragma once

#include "base/outcome.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace lcs {

// The program's name, as its messages give it.
constexpr std::string_view kProgramName = "new";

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

// A way to find the Key of two lines: FindKey for the program, others for its benchmarks.
using KeyFinder = Outcome (*)(std::string_view S1, std::string_view S2, std::string& Key);

// A whole run with `find`: read, find, write Key whole to "Output.TXT" in the current folder
// through a file of its own that takes its place once complete, so an earlier "Output.TXT" is
// either replaced completely or left as it was. Prints the message of a failure. Returns the
// process exit status: 0 after a complete run, 255 after a failure (also when its message
// could not be printed, which standard error then reports).
int RunWith(KeyFinder find);

// What the command line sets for a run of the program.
struct RunSettings {
    unsigned threads = 0;   // the most threads the search may use (0: one per processor)
    std::size_t memory = 0; // the memory the search plans to stay within, in bytes (0: its own)
};

// The value of --threads: a whole number from 1 to kMaxWorkers; false for any other text.
bool ThreadsFromText(std::string_view text, unsigned& threads);
// The value of --memory: a whole number with one of sort -S's suffixes, b for bytes, K (the
// unit without a suffix), M, G, T, P, E for powers of 1024, or % for a share of the machine's
// `physical` bytes; false for any other text, for none at all and for more than can be held.
bool SizeFromText(std::string_view text, std::size_t physical, std::size_t& bytes);

// The program's run: RunWith the search, which shows its progress on a terminal, as the
// settings say.
int RunProgram(const RunSettings& settings = {});

} // namespace lcs
