// What a window of a row's bits tells the walk: whether the row gains at most once over a
// stretch of columns. The words are read from the top down and the count stops at the second
// clear bit, so the cost is that of the words down to it.
#pragma once

#include "kernel/kernel.h"

#include <cstddef>

namespace lcs {

// Bits low .. high-1 of a row: at most one clear bit, or more; or the window reaches below
// the words the row holds.
enum class Window { at_most_one_clear, more_clear, below_floor };

// The row holds only its words from `first_word` up (word w at row[w - first_word]).
inline Window CountWindow(const Word* row, std::size_t first_word, std::size_t low,
                          std::size_t high) {
    std::size_t clear = 0; // 0 or 1
    for (std::size_t w = (high - 1) / kWordBits + 1; w-- > low / kWordBits;) {
        if (w < first_word) {
            return Window::below_floor;
        }
        Word bits = ~row[w - first_word];
        if (w == low / kWordBits) {
            bits &= ~Word{0} << (low % kWordBits);
        }
        if (high < (w + 1) * kWordBits) {
            bits &= (Word{1} << (high % kWordBits)) - 1;
        }
        // Only none, one or more matter: no population count, which is a call on processors
        // without the instruction.
        if (bits != 0) {
            if (clear != 0 || (bits & (bits - 1)) != 0) {
                return Window::more_clear;
            }
            clear = 1;
        }
    }
    return Window::at_most_one_clear;
}

} // namespace lcs
