// Which bytes a line holds and how often: what the reduction of the lines, the choice of the
// kernel and the match tables are built from. Counting is O(n) with eight tables of 32-bit
// counts, 8 KB on the stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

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

} // namespace lcs
