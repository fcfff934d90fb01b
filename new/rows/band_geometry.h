// Where a band of diagonals lies in each row of the bit-parallel table, in bits and words.
//
// Step u makes row u + 1 from row u with the byte S1[n-1-u], that is row i = n-1-u of D
// (docs/new-design.md). A band of half-width w holds the cells (i, j) whose diagonal j - i lies
// in kmin .. kmax, the diagonals from min(0, m - n) - w to max(0, m - n) + w; in row u they are
// the bits q = m-1-j of those cells, so the band climbs one bit a row. A pass over the band
// sweeps, in each step, the words that hold the band's cells of that step: FirstWord(u) ..
// LastWord(u), both of which never fall from one step to the next. Whole rows are the widest
// band, WholeRows(n, m): every step sweeps every word. Every function is O(1).
#pragma once

#include "kernel/kernel.h"

#include <algorithm>
#include <cstddef>

namespace lcs {

struct BandGeometry {
    using Signed = std::ptrdiff_t;

    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t words = 0; // of a whole row
    std::size_t half_width = 0;
    Signed kmin = 0;
    Signed kmax = 0;
    // The most words a sweep of kFusedSteps steps covers, and the words a kept row holds:
    // one more, because the next sweep may start a word higher.
    std::size_t sweep_words = 0;
    std::size_t stride = 0;

    BandGeometry(std::size_t rows, std::size_t columns, std::size_t w)
        : n(rows), m(columns), words(WordsFor(columns)), half_width(w) {
        const Signed difference = Signed(m) - Signed(n);
        kmin = std::min<Signed>(0, difference) - Signed(w);
        kmax = std::max<Signed>(0, difference) + Signed(w);
        const std::size_t bits = std::size_t(kmax - kmin) + kFusedSteps;
        sweep_words = std::min(words, bits / kWordBits + 2);
        stride = std::min(words, sweep_words + 1);
    }

    // Whole rows of an n by m table: the band that holds every cell.
    static BandGeometry WholeRows(std::size_t rows, std::size_t columns) {
        return {rows, columns, std::max(rows, columns)};
    }

    // The widest half-width whose sweeps take no more words than this band's, and no wider
    // than the table.
    [[nodiscard]] std::size_t HalfWidthFillingItsWords() const {
        const std::size_t most = std::max(n, m);
        if (sweep_words == words) {
            return std::max(half_width, most); // the band holds whole rows already
        }
        // Here sweep_words is bits / 64 + 2 of the bits the band's sweeps cover.
        const std::size_t bits = (sweep_words - 1) * kWordBits - 1 - kFusedSteps;
        const auto difference = std::size_t(kmax - kmin) - 2 * half_width;
        return std::min(most, bits > difference ? std::max(half_width, (bits - difference) / 2)
                                                : half_width);
    }

    // The band of half-width w filled to its words, and no wider than this one: where a pass
    // over this band proved w = min(n, m) - L, the narrowest band that holds every longest chain.
    [[nodiscard]] BandGeometry Within(std::size_t w) const {
        return {n, m, std::min(half_width, BandGeometry(n, m, w).HalfWidthFillingItsWords())};
    }

    [[nodiscard]] std::size_t Bit(Signed bit) const {
        return std::size_t(std::clamp<Signed>(bit, 0, Signed(m) - 1));
    }
    // The lowest and highest word step u sweeps.
    [[nodiscard]] std::size_t FirstWord(std::size_t u) const {
        return Bit(Signed(m) - Signed(n) + Signed(u) - kmax) / kWordBits;
    }
    [[nodiscard]] std::size_t LastWord(std::size_t u) const {
        return Bit(Signed(m) - Signed(n) + Signed(u) - kmin) / kWordBits;
    }
    // The bits below the highest word that the steps before u sweep, within the row.
    [[nodiscard]] std::size_t TopBit(std::size_t u) const {
        return std::min(m, (LastWord(u - 1) + 1) * kWordBits);
    }
    // The last place of S2 that row i may match on a longest chain.
    [[nodiscard]] std::size_t LastColumn(std::size_t i) const {
        return std::min(m - 1, std::size_t(Signed(i) + kmax));
    }
};

} // namespace lcs
