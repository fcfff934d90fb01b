// The one row pass: every sweep of the kernel over rows, in every search, is a RowPass run by
// RunRowPass. The searches differ only in the pass they describe.
//
// A pass applies steps to a row: step t makes row t + 1 from row t with the byte S1[n-1-t].
// Each step sweeps the words that hold its band's cells (BandGeometry::FirstWord(t) ..
// LastWord(t); every word for whole rows), clipped to the pass's words low .. end-1. Steps are
// fused, kFusedSteps at a time, or up to 64 with the row held in registers; a group of steps
// sweeps from the lowest word of its first step to the highest of its last, so the words swept
// never fall from one step to the next (which is what keeps a band's rows exact; see the
// design note). A group ends where a word of carry bits ends and at a kept row. Where the band
// reaches below `low`, each step's carry into `low` is read from `carries_in`; its carry out of
// the highest word swept goes to `carries_out`.
//
// The rows go one of three ways:
//   - in place in `row`, the rows of `kept` copied out as they are made (or, comparing, held
//     against those kept before, the pass stopping where they agree);
//   - in place in `row` in pieces between the boundaries of `fine`, whose carries it keeps;
//   - one by one into `block`, each row from the lowest word its group swept, or from the
//     block's lowest word.
// A pass may be run in calls over consecutive steps (a batch of rows, a block of masks); the
// row it starts from, `first`, is kept by the call that starts there.
//
// Cost: the kernel's, the steps times the words swept, and a few operations per group of
// steps; a kept row costs a copy of its words. It allocates nothing.
#pragma once

#include "kernel/kernel.h"
#include "rows/band_geometry.h"
#include "rows/carries.h"
#include "rows/match_masks.h"
#include "rows/row_storage.h"

#include <cstddef>
#include <string_view>

namespace lcs {

// The rows an in-place pass keeps: each row r with first_row <= r < end_row and r a multiple
// of `every`, at rows + (r - first_row) / every * stride, its words from the higher of the
// band's first word of step r and `floor` on. With `compare`, a kept row is held against the
// one there instead (and replaced where it differs).
struct KeptRows {
    Word* rows = nullptr;
    std::size_t stride = 0;
    std::size_t first_row = 0;
    std::size_t end_row = 0;
    std::size_t every = 1;
    std::size_t floor = 0;
    bool compare = false;

    [[nodiscard]] bool Holds(std::size_t r) const {
        return rows != nullptr && r >= first_row && r < end_row && r % every == 0;
    }
};

// The rows a block pass keeps one by one: row first_row + k at rows + k * stride, its words
// from `floor` on; or, with `bases`, words bases[k] .. tops[k]-1 of it, all ones above them.
struct BlockRows {
    Word* rows = nullptr;
    std::size_t stride = 0;
    std::size_t first_row = 0;
    std::size_t floor = 0;
    std::size_t* bases = nullptr;
    std::size_t* tops = nullptr;

    [[nodiscard]] std::size_t Base(std::size_t k) const {
        return bases != nullptr ? bases[k] : floor;
    }
    [[nodiscard]] Word* Row(std::size_t k) const { return rows + k * stride; }
};

struct RowPass {
    // What the steps read: the bytes of S1 (step t reads S1[n-1-t]), their slots in `masks`,
    // which hold every word the pass sweeps, and the kernel's variant that sweeps.
    std::string_view S1;
    const ByteSlots* slots = nullptr;
    const MatchMasks* masks = nullptr;
    const KernelVariant* kernel = nullptr;
    // The words each step sweeps: its band's, within low .. end-1.
    const BandGeometry* band = nullptr;
    std::size_t low = 0;
    std::size_t end = 0;
    // Steps at once: kFusedSteps, or up to kWordBits with a row of at most the kernel's
    // most_held_words words held in registers (in place, without fine carries).
    std::size_t steps_at_once = kFusedSteps;
    CarryBits carries_in;
    CarryBits carries_out;
    // The row the pass starts from.
    std::size_t first = 0;
    // In place: the row, whose words low .. end-1 hold row `first` at the start; or, with
    // block.rows set, the row `first` is read from and the block the rows go to.
    RowPart row;
    KeptRows kept;
    FineCarries* fine = nullptr;
    BlockRows block;
};

// How far a call went: to its last step, or to a kept row it agreed with.
struct PassStop {
    std::size_t row = 0;
    bool agreed = false;
};

// Runs steps from .. to-1 of `pass`.
PassStop RunRowPass(const RowPass& pass, std::size_t from, std::size_t to);

} // namespace lcs
