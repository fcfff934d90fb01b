// The match masks the row recurrence reads: for every byte that both lines hold, a bit mask
// of where it occurs in S2, over a window of a row's words (the whole row for the search over
// whole rows; the words a band crosses in a block of rows for the banded one).
//
// Bit q of a row stands for S2[m-1-q], so word w of a byte's mask has bit r set where
// S2[m-1-64w-r] is that byte. Every byte that only one line holds shares slot 0, whose mask
// is all clear: for it the recurrence leaves a row as it is. Building a window of W words for
// s bytes costs O(W * s) with the kernel's 64-byte comparisons (eight bytes at a time in
// plain C++, where that pays, else a bit at a time) and holds (s + 1) * W words.
#pragma once

#include "base/byte_counts.h"
#include "base/outcome.h"
#include "kernel/kernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lcs {

// The slot of each byte's masks: 1, 2, ... in the order of the byte values for the bytes both
// lines hold, 0 for the others.
struct ByteSlots {
    std::array<std::size_t, kAlphabet> slot{};
    std::size_t count = 1; // slot 0 included

    ByteSlots() = default;
    ByteSlots(const ByteCounts& first, const ByteCounts& second) {
        for (std::size_t c = 0; c < kAlphabet; ++c) {
            if (first[c] != 0 && second[c] != 0) {
                slot[c] = count++;
            }
        }
    }
    // The byte values that share a slot of their own.
    [[nodiscard]] std::size_t Shared() const { return count - 1; }
    [[nodiscard]] std::size_t Of(char c) const { return slot[static_cast<unsigned char>(c)]; }
};

// The masks of the words first_word .. first_word + span - 1 of a row.
struct MatchMasks {
    std::size_t first_word = 0;
    std::size_t span = 0;
    std::vector<Word> bits; // slot s, word w at s * span + w - first_word

    // Makes the masks of words first .. end-1. Allocates only where the window grows past the
    // room it had; an allocation failure throws std::bad_alloc.
    void Build(const KernelVariant& kernel, std::string_view S2, const ByteSlots& slots,
               std::size_t first, std::size_t end);
    [[nodiscard]] const Word* For(std::size_t slot, std::size_t word) const {
        return bits.data() + slot * span + (word - first_word);
    }
};

// The masks of whole rows of S2, for the search over whole rows.
Outcome BuildWholeRowMasks(const KernelVariant& kernel, std::string_view S2, const ByteSlots& slots,
                           MatchMasks& masks);

} // namespace lcs
