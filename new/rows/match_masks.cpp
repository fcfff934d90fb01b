// Building the match masks: the words that S2 fills whole are made by the kernel's MatchWords
// where it takes that many bytes; the others, and the bits of a word that S2 does not fill,
// are set one by one.

#include "rows/match_masks.h"

#include "base/guarded.h"

#include <algorithm>
#include <span>

namespace lcs {

void MatchMasks::Build(const KernelVariant& kernel, std::string_view S2, const ByteSlots& slots,
                       std::size_t first, std::size_t end) {
    first_word = first;
    span = end - first;
    bits.assign(slots.count * span, 0);
    const std::size_t m = S2.size();
    std::size_t q = first * kWordBits; // the bits from here on are set one by one
    if (slots.Shared() <= kernel.most_matched_bytes) {
        std::array<unsigned char, kAlphabet> byte_of{}; // slot s holds byte_of[s - 1]
        for (std::size_t c = 0; c < kAlphabet; ++c) {
            if (slots.slot[c] != 0) {
                byte_of[slots.slot[c] - 1] = static_cast<unsigned char>(c);
            }
        }
        const std::size_t whole = std::min(end, m / kWordBits);
        if (first < whole) {
            kernel.match_words(S2, std::span(byte_of).first(slots.Shared()), first, whole,
                               bits.data(), span);
        }
        q = std::max(first, whole) * kWordBits;
    }
    for (const std::size_t bit_end = std::min(m, end * kWordBits); q < bit_end; ++q) {
        const std::size_t s = slots.Of(S2[m - 1 - q]);
        bits[s * span + q / kWordBits - first] |= Word{1} << (q % kWordBits);
    }
    std::fill_n(bits.begin(), span, 0); // slot 0 took the bytes of one line only
}

Outcome BuildWholeRowMasks(const KernelVariant& kernel, std::string_view S2, const ByteSlots& slots,
                           MatchMasks& masks) {
    return Guarded(Outcome::no_memory_masks,
                   [&] { masks.Build(kernel, S2, slots, 0, WordsFor(S2.size())); });
}

} // namespace lcs
