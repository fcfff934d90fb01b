// The search for the first longest common subsequence of two lines, as the program frame calls
// it: what may be chosen about how it runs, and the one entry that runs it.
#pragma once

#include "base/outcome.h"
#include "base/progress.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace lcs {

// The course a search took, for whoever wants to see it (the tests): the half-widths of the
// bands whose passes it made, in turn, the rows each pass swept, and whether the Key was found
// in a band or over whole rows.
struct SearchCourse {
    static constexpr std::size_t kMostPasses = 64;
    std::array<std::size_t, kMostPasses> half_widths{};
    std::array<std::size_t, kMostPasses> rows{};
    std::size_t passes = 0; // of the band, all of them (those past kMostPasses not listed)
    bool in_band = false;
    bool whole_rows = false;

    void Pass(std::size_t half_width, std::size_t swept) {
        if (passes < kMostPasses) {
            half_widths[passes] = half_width;
            rows[passes] = swept;
        }
        ++passes;
    }
    bool operator==(const SearchCourse&) const = default;
};

// How FindKey may go about its work; no choice here changes the Key it finds.
struct SearchOptions {
    // How many rows the reconstruction recomputes at a time (0: its own choice).
    std::size_t block_rows = 0;
    // How many levels of checkpoints it keeps, 1 to 6 (0: its own choice, by `memory`).
    std::size_t levels = 0;
    // How many threads work at once (0: as many as `processors`, or one alone for a small
    // search).
    unsigned threads = 0;
    // Where to count the work done, for a progress display (none if null).
    SearchProgress* progress = nullptr;
    // How many words of a row a worker sweeps as one strip (0: its own choice).
    std::size_t strip_words = 0;
    // Whether the search looks for the Key inside a band of diagonals first: by its own
    // choice, never (whole rows only), or always (the band widens until it holds the Key,
    // however wide that makes it).
    enum class Band { chosen, never, always };
    Band band = Band::chosen;
    // The half-width of the first band tried (0: its own choice).
    std::size_t first_band = 0;
    // Where to tell the course the search took (nowhere if null).
    SearchCourse* course = nullptr;
    // The processors a search with threads uses (0: those the process may run on).
    unsigned processors = 0;
    // The memory the process plans to stay within, in bytes (0: half the machine's): the
    // search over whole rows keeps more levels of checkpoints and fewer carries where the
    // first plans would not fit, recomputing more.
    std::size_t memory = 0;
};

// Finds the first longest common subsequence of S1 and S2: among all longest chains of
// equal-character pairs, the one that is smallest when its pairs are compared in turn by
// position in S1 and then by position in S2. Its characters go to Key.
Outcome FindKey(std::string_view S1, std::string_view S2, std::string& Key,
                const SearchOptions& options = {});

} // namespace lcs
