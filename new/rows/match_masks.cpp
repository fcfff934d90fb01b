// Building the match masks: one pass over S2 numbers the bytes that occur in both lines and
// one sets their bits, 64 bytes at a time where the kernel can.

#include "rows/match_masks.h"

#include "base/guarded.h"

#include <algorithm>
#include <span>

namespace lcs {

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
        SetMaskWords(ChosenKernel(), S2, masks.slot, distinct + 1, 0, masks.words - 1,
                     masks.bits.data(), masks.words);
    });
}

void SetMaskWords(const KernelVariant& kernel, std::string_view S2,
                  const std::array<std::size_t, kAlphabet>& slot, std::size_t slots,
                  std::size_t first, std::size_t last, Word* bits, std::size_t span) {
    const std::size_t m = S2.size();
    std::size_t q = first * kWordBits; // the bits from here on are set one by one
    if (slots - 1 <= kernel.most_matched_bytes) {
        std::array<unsigned char, kAlphabet> byte_of{}; // slot s holds byte_of[s - 1]
        for (std::size_t c = 0; c < kAlphabet; ++c) {
            if (slot[c] != 0) {
                byte_of[slot[c] - 1] = static_cast<unsigned char>(c);
            }
        }
        const std::size_t whole = std::min(last + 1, m / kWordBits);
        if (first < whole) {
            kernel.match_words(S2, std::span(byte_of).first(slots - 1), first, whole, bits, span);
        }
        q = std::max(first, whole) * kWordBits;
    }
    for (const std::size_t end = std::min(m, (last + 1) * kWordBits); q < end; ++q) {
        const std::size_t s = slot[static_cast<unsigned char>(S2[m - 1 - q])];
        bits[s * span + q / kWordBits - first] |= Word{1} << (q % kWordBits);
    }
    std::fill_n(bits, span, 0); // slot 0 took the bytes of one line only
}

} // namespace lcs
