// Building the positions: one pass places each position of S2 after the places that the
// counts of the smaller bytes take.

#include "search/match_positions.h"

#include "base/guarded.h"

#include <algorithm>

namespace lcs {

Outcome BuildPositions(std::string_view S2, const ByteCounts& counts, MatchPositions& table) {
    return Guarded(Outcome::no_memory_positions, [&] {
        // Every place is written below, so the table is not cleared first.
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        table.positions = std::make_unique_for_overwrite<std::size_t[]>(S2.size());
        for (std::size_t c = 0; c < kAlphabet; ++c) {
            table.start[c + 1] = table.start[c] + counts[c];
        }
        std::array<std::size_t, kAlphabet> fill{};
        std::copy_n(table.start.begin(), kAlphabet, fill.begin());
        for (std::size_t j = 0; j < S2.size(); ++j) {
            table.positions[fill[static_cast<unsigned char>(S2[j])]++] = j;
        }
        std::copy_n(table.start.begin(), kAlphabet, table.cursor.begin());
    });
}

} // namespace lcs
