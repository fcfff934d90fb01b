// Building the match tables, each in two passes over S2: for the masks, one numbers the bytes
// that occur in both lines and one sets their bits; for the positions, one counts each byte
// and one places each position.

#include "match_tables.h"

#include "guarded.h"

#include <algorithm>

namespace lcs {

Outcome BuildPositions(std::string_view S2, MatchPositions& table) {
    return Guarded(Outcome::no_memory_positions, [&] {
        table.positions.resize(S2.size());
        for (const char c : S2) {
            ++table.start[static_cast<unsigned char>(c) + 1];
        }
        for (std::size_t c = 0; c < kAlphabet; ++c) {
            table.start[c + 1] += table.start[c];
        }
        std::array<std::size_t, kAlphabet> fill{};
        std::copy_n(table.start.begin(), kAlphabet, fill.begin());
        for (std::size_t j = 0; j < S2.size(); ++j) {
            table.positions[fill[static_cast<unsigned char>(S2[j])]++] = j;
        }
        std::copy_n(table.start.begin(), kAlphabet, table.cursor.begin());
    });
}

Outcome BuildMatchMasks(std::string_view S1, std::string_view S2, MatchMasks& masks) {
    const ByteSet in_first = BytesOf(S1);
    std::size_t distinct = 0;
    for (const char c : S2) {
        const auto byte = static_cast<unsigned char>(c);
        if (in_first[byte] && masks.slot[byte] == 0) {
            masks.slot[byte] = ++distinct;
        }
    }
    masks.words = WordsFor(S2.size());
    return Guarded(Outcome::no_memory_masks, [&] {
        masks.bits.assign((distinct + 1) * masks.words, 0);
        const std::size_t m = S2.size();
        for (std::size_t j = 0; j < m; ++j) {
            const auto byte = static_cast<unsigned char>(S2[j]);
            if (masks.slot[byte] != 0) {
                const std::size_t q = m - 1 - j;
                masks.bits[masks.slot[byte] * masks.words + q / kWordBits] |= Word{1}
                                                                              << (q % kWordBits);
            }
        }
    });
}

} // namespace lcs
