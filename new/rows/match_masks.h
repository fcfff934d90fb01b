// The match masks the row recurrence reads: for every byte that both lines hold, a bit mask
// of where it occurs in S2.
#pragma once

#include "base/byte_counts.h"
#include "base/outcome.h"
#include "kernel/kernel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace lcs {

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
