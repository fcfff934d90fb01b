// The tables the search reads the matches from: for every byte, a bit mask of where it
// occurs in S2 (for the row recurrence), and the ascending list of those places (for the
// walk).
#pragma once

#include "NEW.h"
#include "kernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace lcs {

constexpr std::size_t kAlphabet = 256;

// Which byte values occur in a line.
using ByteSet = std::array<bool, kAlphabet>;

inline ByteSet BytesOf(std::string_view line) {
    ByteSet set{};
    for (const char c : line) {
        set[static_cast<unsigned char>(c)] = true;
    }
    return set;
}

// How often each byte occurs in a line. Eight bytes are read at once and counted in eight
// tables, so that a run of one byte does not wait on its own count; the tables' 32-bit counts
// go into the totals every 2^32 - 1 bytes, long before one could overflow.
using ByteCounts = std::array<std::size_t, kAlphabet>;
inline ByteCounts CountBytes(std::string_view line) {
    constexpr std::size_t kTables = sizeof(std::uint64_t);
    constexpr std::size_t kChunk = std::numeric_limits<std::uint32_t>::max();
    ByteCounts counts{};
    std::array<std::array<std::uint32_t, kAlphabet>, kTables> tables{};
    for (std::size_t begin = 0; begin < line.size(); begin += kChunk) {
        const std::string_view chunk = line.substr(begin, kChunk);
        std::size_t at = 0;
        for (; at + kTables <= chunk.size(); at += kTables) {
            std::uint64_t bytes = 0;
            std::memcpy(&bytes, chunk.data() + at, kTables);
            for (std::size_t k = 0; k < kTables; ++k) {
                ++tables[k][(bytes >> (k * 8)) & 0xffU];
            }
        }
        for (; at < chunk.size(); ++at) {
            ++tables[0][static_cast<unsigned char>(chunk[at])];
        }
        for (auto& table : tables) {
            for (std::size_t c = 0; c < kAlphabet; ++c) {
                counts[c] += table[c];
            }
            table.fill(0);
        }
    }
    return counts;
}

// For every byte value, the ascending positions where it occurs in S2, and a cursor that the
// walk only moves forward (its lower bound on j only grows).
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

// One mask of `words` words per byte that occurs in both lines, bit q set where
// S2[m-1-q] is that byte, after the all-zero mask (index 0) that every other byte shares:
// for it the recurrence leaves a row as it is.
struct MatchMasks {
    std::size_t words = 0;
    std::array<std::size_t, kAlphabet> slot{};
    std::vector<Word> bits;

    [[nodiscard]] const Word* For(unsigned char c) const { return bits.data() + slot[c] * words; }
};

Outcome BuildMatchMasks(std::string_view S1, std::string_view S2, MatchMasks& masks);

// Sets the bits of the match masks of words first .. last of a row, for the bytes with a slot
// of their own (slot[c] != 0; `slots` counts slot 0 too): word w of slot s's mask is at
// bits[s * span + w - first], all clear before; slot 0's words stay clear. The words that S2
// fills whole are made by the kernel's MatchWords where it takes that many bytes; the others,
// and the bits of a word that S2 does not fill, are set one by one.
void SetMaskWords(const KernelVariant& kernel, std::string_view S2,
                  const std::array<std::size_t, kAlphabet>& slot, std::size_t slots,
                  std::size_t first, std::size_t last, Word* bits, std::size_t span);

} // namespace lcs
