// For every byte value, the ascending places where it occurs in S2: how the walk over whole
// rows finds the next place of a byte after the previous match. One word per byte of S2 and
// O(m) to build; each byte's cursor only moves forward, as the walk's lower bound on j only
// grows, so all the lookups of one walk cost O(m) in all.
#pragma once

#include "base/byte_counts.h"
#include "base/outcome.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace lcs {

struct MatchPositions {
    std::array<std::size_t, kAlphabet + 1> start{};
    std::array<std::size_t, kAlphabet> cursor{};
    std::unique_ptr<std::size_t[]> positions; // NOLINT(modernize-avoid-c-arrays): uncleared

    // The first j > after (or any j when `after` is npos) with S2[j] == c, or npos.
    std::size_t NextAfter(unsigned char c, std::size_t after) {
        std::size_t at = cursor[c];
        const std::size_t end = start[c + 1];
        if (after != std::string_view::npos) {
            // The cursor mostly moves by a few positions, by a number that a branch at each
            // would guess wrong: they are counted kCounted at a time, without a branch each.
            for (std::size_t passed = kCounted; passed == kCounted && end - at >= kCounted;
                 at += passed) {
                passed = 0;
                for (std::size_t k = 0; k < kCounted; ++k) {
                    passed += positions[at + k] <= after ? 1 : 0;
                }
            }
            while (at < end && positions[at] <= after) {
                ++at;
            }
        }
        cursor[c] = at;
        return at < end ? positions[at] : std::string_view::npos;
    }

  private:
    static constexpr std::size_t kCounted = 8;
};

// `counts` counts the bytes of S2.
Outcome BuildPositions(std::string_view S2, const ByteCounts& counts, MatchPositions& table);

} // namespace lcs
