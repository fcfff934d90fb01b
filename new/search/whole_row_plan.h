// How the search over whole rows is cut up for a given problem: the threads, the strips of a
// row, and the levels of checkpoints with the rows between them, chosen to fit a memory budget.
//
// Levels of checkpoints with rows K1 > K2 > ... > KL apart (KL the rows of a block) hold
// n / K1 coarse rows of m bits and K(l-1) / Kl rows of each level l below, least with each ratio
// about (n / KL)^(1 / L); of a level's rows the walk holds only a window, the strips from its
// column down to where it leaves the block of the level above (about a strip and 2 K(l-1) m / n
// bits), and recomputes each level below the first once, about one strip a row for each. The
// forward pass keeps, besides, n carry bits for every boundary between strips: about n / 8 bytes
// each. Strips are whole cache lines, the same number for every worker and at least
// kStripsPerWorker of them, from kMinStripWords to about kMaxStripWords words, and no more
// boundaries than the carry rows allow (MostCarryRows rows' worth at most: more where there
// are more than two levels and the strips would be wide, as the walk rebuilds the levels below
// the first from the first words of their strips, and narrower strips cost it less).
//
// The plan is the first that fits the budget (options.memory, or half the machine's memory)
// of: two levels, while their rows take at most kTwoLevelBytes, else three; then more levels
// (up to kMaxLevels), and for each fewer carry rows (down to kLeastCarryRows), in that order,
// each trading memory for recomputation; then the same again without the helpers' slots, the
// walk rebuilding its first level itself; the least of them if none fits. Bytes() tells what a
// plan holds: the coarse rows, the windows of the levels below as the walk is expected to hold
// them (on lines whose walk crosses a block about as fast as m / n columns a row; more room is
// taken where it goes faster), the masks, the carries, the helpers' slots and the walk's block;
// the lines and the Key are the caller's.
#pragma once

#include "base/machine.h"
#include "kernel/kernel.h"
#include "rows/carries.h"
#include "rows/row_storage.h"
#include "search/find_key.h"
#include "search/search_threads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace lcs {

// How far below the walk's column the strips of a new block reach at first: the columns the
// walk is likely to look at before it leaves the block.
constexpr std::size_t kLeadBits = 512;

class WholeRowPlan {
  public:
    static constexpr std::size_t kMaxLevels = 6;
    // The coarse blocks the helpers rebuild the first level of ahead of the walk
    // (checkpoint_levels.h), a slot each and one for the walk's own. With more than two levels
    // a first-level pass is long and the blocks few (at 10^7 bytes about 80 ms a strip, a
    // hundred blocks, and about 45 ms of the walk's own in each): two blocks ahead keep the
    // helpers ahead of the walk, and fewer slots keep the peak of memory low.
    static constexpr std::size_t kBlocksAhead = 8;
    static constexpr std::size_t kBlocksAheadOfMore = 2;
    // The most strips asked for in one block.
    static constexpr std::size_t kMostStripsAsked = 4;

    unsigned workers = 1;
    Strips strips;
    // Rows between two checkpoints, level by level: every[0] for the coarse ones of the
    // forward pass, each a multiple of the next; the last is also the rows of a block.
    std::size_t levels = 2;
    std::array<std::size_t, kMaxLevels> every{};
    // Whether helpers rebuild the first level ahead of the walk, where there are threads to
    // spare and a level below the coarse one.
    bool helped = true;

    // The plan for `n` rows of `words` words, with `slots` masks (ByteSlots::count), for a
    // process that holds `held` bytes besides (its lines, their Key, the program itself).
    WholeRowPlan(std::size_t n, std::size_t words, std::size_t slots, std::size_t held,
                 const SearchOptions& options)
        : n_(n), slots_(slots), wanted_(ThreadsFor(n * words, options)) {
        const std::size_t whole =
            options.memory != 0 ? options.memory : std::max(PhysicalMemory() / 2, kLeastBudget);
        const std::size_t budget = whole > held ? whole - held : 0;
        std::size_t first_levels = std::min(options.levels, kMaxLevels);
        if (first_levels == 0) {
            const double two_level_rows = 3 * std::cbrt(double(n));
            first_levels = two_level_rows * double(words) * sizeof(Word) <= kTwoLevelBytes ? 2 : 3;
        }
        const std::size_t last_levels = options.levels != 0 ? first_levels : kMaxLevels;
        std::size_t least_bytes = std::numeric_limits<std::size_t>::max();
        std::size_t least_levels = first_levels;
        std::size_t least_carry_rows = MostCarryRows(first_levels);
        bool least_helped = true;
        for (const bool with_helpers : {true, false}) {
            for (std::size_t l = first_levels; l <= last_levels; ++l) {
                for (std::size_t carry_rows = MostCarryRows(l); carry_rows >= kLeastCarryRows;
                     carry_rows /= 2) {
                    Cut(words, l, carry_rows, with_helpers, options);
                    const std::size_t bytes = Bytes();
                    if (bytes <= budget) {
                        return;
                    }
                    if (bytes < least_bytes) {
                        least_bytes = bytes;
                        least_levels = l;
                        least_carry_rows = carry_rows;
                        least_helped = with_helpers;
                    }
                }
            }
        }
        Cut(words, least_levels, least_carry_rows, least_helped, options);
    }

    [[nodiscard]] std::size_t block_rows() const { return every[levels - 1]; }
    // The checkpoints of level `level` (1 .. levels - 1) inside one block of the level above.
    [[nodiscard]] std::size_t LevelRows(std::size_t level) const {
        return (every[level - 1] - 1) / every[level] + 1;
    }
    // The words of a row of level `level` (1 .. levels - 1) that the walk is expected to hold
    // in one block of the level above: those of the strips from its column at the block's
    // start down to kLeadBits below where it leaves, taken as twice as far as S2 has bytes for
    // the block's rows of S1 (the row whole at most).
    [[nodiscard]] std::size_t WindowWords(std::size_t level) const {
        const std::size_t crossed = 2 * every[level - 1] * strips.words / n_;
        return std::min(strips.words, strips.width + (kLeadBits / kWordBits) + crossed + 1);
    }
    // The words of a helpers' slot: kMostStripsAsked strips, or the whole row if narrower.
    [[nodiscard]] std::size_t SlotWords() const {
        return std::min(kMostStripsAsked * strips.width, strips.words);
    }
    // The most coarse blocks the helpers work ahead of the walk in, as the plan's levels allow.
    [[nodiscard]] std::size_t MostBlocksAhead() const {
        return levels == 2 ? kBlocksAhead : kBlocksAheadOfMore;
    }
    // The coarse checkpoints, row n among them.
    [[nodiscard]] std::size_t CoarseRows() const { return (n_ - 1) / every[0] + 2; }

    // The most the plan's rows, masks, carries and slots take, in bytes.
    [[nodiscard]] std::size_t Bytes() const {
        const std::size_t row = strips.words * sizeof(Word);
        const std::size_t carry_row = (n_ + kWordBits - 1) / kWordBits * sizeof(Word);
        const std::size_t rows = CoarseRows() + slots_ + 2; // a scratch row, the forward pass's
        std::size_t bytes = rows * row + (strips.Count() - 1) * carry_row;
        for (std::size_t level = 1; level < levels; ++level) {
            bytes += LevelRows(level) * WindowWords(level) * sizeof(Word);
        }
        // The walk's block: the strip of its column and the one below; or, with a level below
        // the coarse one, the words from a boundary of that level's fine carries, kLeadBits
        // below the column at first, twice as many when a count reaches below them.
        std::size_t block_words = 2 * strips.width;
        if (levels > 1) {
            block_words = std::min(block_words, 2 * (kLeadBits / kWordBits + kFineWords));
            // The last level's fine carries: a bit a step of its passes and kFineWords words.
            const std::size_t steps_bytes = every[levels - 2] / 8 + sizeof(Word);
            bytes += steps_bytes * (strips.words / kFineWords + 1);
            if (helped) {
                // The helpers' slots, kMostStripsAsked strips of the first level's rows each
                // (and their fine carries with two levels), and a strip for each helper to
                // work in.
                const std::size_t slot_words = SlotWords();
                const std::size_t slots = MostBlocksAhead() + 1;
                bytes += (slots * LevelRows(1) + workers) * slot_words * sizeof(Word);
                if (levels == 2) {
                    bytes += slots * steps_bytes * (slot_words / kFineWords + 1);
                }
            }
        }
        return bytes + block_rows() * block_words * sizeof(Word);
    }

  private:
    // The cut of rows of `words` words into strips, with at most `carry_rows` rows' worth of
    // carries between them, and into `levels` levels of checkpoints.
    void Cut(std::size_t words, std::size_t levels_wanted, std::size_t carry_rows,
             bool with_helpers, const SearchOptions& options) {
        std::size_t width = options.strip_words;
        if (width == 0) {
            // The same number of strips for every worker, as many as keep them narrow.
            const std::size_t per_worker =
                std::max(kStripsPerWorker,
                         (words + kMaxStripWords * wanted_ - 1) / (kMaxStripWords * wanted_));
            width = std::max(kMinStripWords,
                             (words + per_worker * wanted_ - 1) / (per_worker * wanted_));
            // n bits per boundary, words / width boundaries: at most carry_rows rows' words.
            width = std::max(width, n_ / (kWordBits * carry_rows));
            // Whole cache lines, so that the threads sweeping the strips of a row share none.
            width = (width + kLineWords - 1) / kLineWords * kLineWords;
        }
        // No more strips than a pass can hand out.
        width = std::max(width, (words + Workers::kMaxTasks - 1) / Workers::kMaxTasks);
        strips = Strips{words, std::min(width, words)};
        workers = static_cast<unsigned>(std::min<std::size_t>(wanted_, strips.Count()));
        levels = levels_wanted;
        helped = with_helpers && levels > 1;
        // The rows of a block, the finest level.
        std::size_t finest =
            options.block_rows != 0
                ? options.block_rows
                : std::max(kMinBlockRows, static_cast<std::size_t>(
                                              std::pow(double(n_), 1.0 / double(levels + 1))));
        finest = std::min(finest, n_);
        const auto ratio = std::max<std::size_t>(
            1, static_cast<std::size_t>(
                   std::lround(std::pow(double(n_) / double(finest), 1.0 / double(levels)))));
        every[levels - 1] = finest;
        for (std::size_t l = levels - 1; l-- > 0;) {
            every[l] = every[l + 1] * ratio;
        }
    }

    static constexpr std::size_t kMinStripWords = 64;
    static constexpr std::size_t kMaxStripWords = 256;
    static constexpr std::size_t kStripsPerWorker = 4;
    // The blocks are never shorter than this unless asked for, so that a pass is worth waking
    // the workers for.
    static constexpr std::size_t kMinBlockRows = 64;
    // The carry rows of a plan with `levels` levels: 48, or 96 with more than two levels
    // where 48 would leave strips wider than kWideStripWords. Two random lines of 10^7 bytes
    // (three levels, strips of 3,256 words with 48) took 0.96 of the time with 96 and the same
    // with 128; two of 10^6 bytes with three levels (strips of 328 words with 48) took 1.09 of
    // the time with 96, and lines of 3 * 10^5 bytes (two levels) 1.02.
    [[nodiscard]] std::size_t MostCarryRows(std::size_t levels) const {
        return levels > 2 && n_ / (kWordBits * kCarryRows) > kWideStripWords ? 2 * kCarryRows
                                                                             : kCarryRows;
    }
    static constexpr std::size_t kCarryRows = 48;
    static constexpr std::size_t kWideStripWords = 1024;
    static constexpr std::size_t kLeastCarryRows = 3;
    static constexpr double kTwoLevelBytes = 256.0 * 1024 * 1024;
    // The budget when the machine does not tell its memory.
    static constexpr std::size_t kLeastBudget = std::size_t{1} << 30;

    std::size_t n_;
    std::size_t slots_;
    unsigned wanted_;
};

} // namespace lcs
