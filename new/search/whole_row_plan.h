// How the search over whole rows is cut up for a given problem: the threads, the strips of a
// row, and the levels of checkpoints with the rows between them.
//
// Levels of checkpoints with rows K1 > K2 > ... > KL apart (KL the rows of a block) cost
// about n / K1 + K1 / K2 + ... + KL rows of m bits, least with each K about n^(l / (L + 1)):
// two levels (K about n^(2/3), n^(1/3)) while their rows take at most kTwoLevelBytes, three
// (n^(3/4), n^(1/2), n^(1/4)) past that. Strips are whole cache lines, the same number for
// every worker and at least kStripsPerWorker of them, from kMinStripWords to about
// kMaxStripWords words: the walk recomputes whole strips, and the carry bits kept for the
// boundaries stay at about one bit per row and 256 words (kCarryBitRows rows at most).
#pragma once

#include "kernel/kernel.h"
#include "rows/row_storage.h"
#include "search/find_key.h"
#include "search/search_threads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace lcs {

class WholeRowPlan {
  public:
    static constexpr std::size_t kMaxLevels = 3;

    unsigned workers = 1;
    Strips strips;
    // Rows between two checkpoints, level by level: every[0] for the coarse ones of the
    // forward pass, each a multiple of the next; the last is also the rows of a block.
    std::size_t levels = 2;
    std::array<std::size_t, kMaxLevels> every{};

    WholeRowPlan(std::size_t n, std::size_t words, const SearchOptions& options) {
        const std::size_t wanted = ThreadsFor(n * words, options);
        std::size_t width = options.strip_words;
        if (width == 0) {
            // The same number of strips for every worker, as many as keep them narrow.
            const std::size_t per_worker =
                std::max(kStripsPerWorker,
                         (words + kMaxStripWords * wanted - 1) / (kMaxStripWords * wanted));
            width =
                std::max(kMinStripWords, (words + per_worker * wanted - 1) / (per_worker * wanted));
            // n bits per boundary, words / width boundaries: at most kCarryBitRows rows' words.
            width = std::max(width, n / (kWordBits * kCarryBitRows));
            // Whole cache lines, so that the threads sweeping the strips of a row share none.
            width = (width + kLineWords - 1) / kLineWords * kLineWords;
        }
        // No more strips than a pass can hand out.
        width = std::max(width, (words + Workers::kMaxTasks - 1) / Workers::kMaxTasks);
        strips = Strips{words, std::min(width, words)};
        workers = static_cast<unsigned>(std::min(wanted, strips.Count()));
        levels = std::min(options.levels, kMaxLevels);
        if (levels == 0) {
            const double two_level_rows = 3 * std::cbrt(double(n));
            levels = two_level_rows * double(words) * sizeof(Word) <= kTwoLevelBytes ? 2 : 3;
        }
        // The rows of a block, the finest level.
        std::size_t finest =
            options.block_rows != 0
                ? options.block_rows
                : std::max(kMinBlockRows,
                           static_cast<std::size_t>(std::pow(double(n), 1.0 / double(levels + 1))));
        finest = std::min(finest, n);
        const auto ratio = std::max<std::size_t>(
            1, static_cast<std::size_t>(
                   std::lround(std::pow(double(n) / double(finest), 1.0 / double(levels)))));
        every[levels - 1] = finest;
        for (std::size_t l = levels - 1; l-- > 0;) {
            every[l] = every[l + 1] * ratio;
        }
    }

    [[nodiscard]] std::size_t block_rows() const { return every[levels - 1]; }
    // The checkpoints of level `level` (1 .. levels - 1) inside one block of the level above.
    [[nodiscard]] std::size_t LevelRows(std::size_t level) const {
        return (every[level - 1] - 1) / every[level] + 1;
    }

  private:
    static constexpr std::size_t kMinStripWords = 64;
    static constexpr std::size_t kMaxStripWords = 256;
    static constexpr std::size_t kStripsPerWorker = 4;
    // The blocks are never shorter than this unless asked for, so that a pass is worth waking
    // the workers for.
    static constexpr std::size_t kMinBlockRows = 64;
    static constexpr std::size_t kCarryBitRows = 48;
    static constexpr double kTwoLevelBytes = 256.0 * 1024 * 1024;
};

} // namespace lcs
