// The rows the walk inside a band reads: blocks of `every` rows recomputed from the checkpoints
// the band's last pass kept, each of the walk's band's words only. The walk's band may be
// narrower than the pass's: the half-width min(n, m) - L that the pass proved holds every
// longest chain, so that a pass whose band was wider than it needed to be costs its walk no
// more (docs/new-design.md tells why rows recomputed so give the walk's tests right).
//
// The walk goes down the rows, so the blocks come in a known order. Helpers recompute the next
// blocks while the walk reads one (WorkAhead), but for those the walk is likely to cross on one
// run of agreeing bytes, reading none of their rows (RunLikelyThrough), which they leave to it:
// over near-equal lines most blocks hold no difference. When the walk gets to a block, it takes
// the block from the helpers, or recomputes it itself.
//
// Cost: a block is `every` steps over the walk's band's words, its masks built for the columns
// that band crosses in it. Memory: a block's rows in each of the helpers' slots plus two, and one
// window of masks per thread.
#pragma once

#include "base/outcome.h"
#include "base/workers.h"
#include "kernel/kernel.h"
#include "rows/band_geometry.h"
#include "rows/match_masks.h"
#include "rows/row_pass.h"
#include "search/next_places.h"
#include "search/work_ahead.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace lcs {

// What a band's last pass leaves for its walk: the band, and its row k * every, from the band's
// first word of that step on, at checkpoints[k * band.stride].
struct BandCheckpoints {
    const BandGeometry* band = nullptr;
    std::size_t every = 1;     // rows between checkpoints, and rows of a block
    std::size_t mask_rows = 1; // rows the masks are built for at a time
    std::vector<Word> rows;
};

class BandBlocks {
  public:
    // For a walk with `helpers` helpers inside `band`, which holds every longest chain and
    // lies within the band of the checkpoints.
    BandBlocks(std::string_view S1, std::string_view S2, const ByteSlots& slots,
               const KernelVariant& kernel, BandCheckpoints& checkpoints, const BandGeometry& band,
               unsigned helpers);

    // Room for the blocks and the masks of the walk and its helpers.
    Outcome Reserve();
    // Decides, on the workers if there are any, which blocks the helpers leave to the walk.
    void DecideWhatHelpersLeave(Workers* workers);
    // Runs `walk()` with the helpers, threads of `workers`, beside it (none: the walk alone).
    template <class Walk> void Run(Workers* workers, Walk&& walk) {
        PostAhead(0);
        if (workers == nullptr || helpers_ == 0) {
            walk();
            return;
        }
        requests_.Run(*workers, helpers_, walk,
                      [this](unsigned helper, std::size_t slot, std::size_t /*task*/) {
                          Recompute(requests_[slot], masks_[helper + 1]);
                      });
    }

    // The rows, as greedy_walk.h asks for them.
    [[nodiscard]] std::size_t LastColumn(std::size_t i) const { return band_.LastColumn(i); }
    std::size_t NextPlace(std::size_t i, std::size_t after) {
        return places_.After(S1_[i], after, band_.LastColumn(i));
    }
    bool GainsAtMostOnce(std::size_t i, std::size_t j, std::size_t after);

  private:
    // A block's rows: row t0 + k at rows + k * stride, its words bases[k] .. tops[k]-1, all
    // ones above them; each slot's rows in the one buffer of all of them.
    struct Block {
        std::size_t number = 0; // k: the block from row ((n - 1) / every - k) * every
        Word* rows = nullptr;
        std::size_t* bases = nullptr;
        std::size_t* tops = nullptr;
    };
    static constexpr std::size_t kNone = ~std::size_t{0};

    [[nodiscard]] std::size_t BlockFirstRow(std::size_t k) const {
        return ((S1_.size() - 1) / every_ - k) * every_;
    }
    [[nodiscard]] bool RunLikelyThrough(std::size_t k) const;
    // Recomputes the block `block.number` into `block` with `masks`.
    void Recompute(Block& block, MatchMasks& masks) const;
    // Makes block k's rows readable.
    void FetchBlock(std::size_t k);
    // Asks the helpers for the blocks they take whose ordinal is below `ordinal` + slots - 1.
    void PostAhead(std::size_t ordinal);

    std::string_view S1_;
    std::string_view S2_;
    NextPlaces places_;
    const ByteSlots& slots_;
    const KernelVariant& kernel_;
    const BandGeometry& band_; // the walk's
    BandCheckpoints& checkpoints_;
    std::size_t every_;
    std::size_t blocks_;
    // The blocks the helpers take, in the walk's order, and each block's place among them
    // (kNone for one left to the walk).
    std::vector<std::size_t> taken_;
    std::vector<std::size_t> ordinal_;
    std::size_t posted_ = 0; // the ordinals below it have been asked for
    // Slot s < ring_ holds the blocks of ordinal s modulo ring_; the last slot, the blocks the
    // walk recomputes itself that no helper takes.
    unsigned helpers_;
    std::size_t ring_;
    WorkAhead<Block> requests_;
    // The slots' rows, and their bases and tops: one buffer each, so that the walk maps and
    // unmaps its memory once, not once a slot. (A buffer left uncleared has no container of
    // its own.)
    std::unique_ptr<Word[]> rows_; // NOLINT(modernize-avoid-c-arrays)
    std::vector<std::size_t> bounds_;
    std::vector<MatchMasks> masks_; // the walk's, then one for each helper
    // The block the walk reads.
    const Block* block_ = nullptr;
    std::size_t block_first_ = std::string_view::npos;
};

} // namespace lcs
