// The rows the walk over whole rows reads, recomputed level by level from the coarse
// checkpoints of the forward pass.
//
// When the walk enters a coarse block, the rows every[1] apart in it are rebuilt from its
// coarse checkpoint as the checkpoints of the next level, and so on down to blocks of
// block_rows() rows, which are recomputed whole from theirs. The walk reads row t only below
// bit m-1-after, and mostly just below it, so only the strips from the one that holds that bit
// down to kLeadBits further are recomputed, and more only when a count runs off the bottom of
// what is there; the strip it needs only moves down as the walk goes on. The passes of the
// last level keep the carries into every kFineWords-th word, so that a block is recomputed
// from the nearest such word below the walk's column, not from the bottom of its strip.
//
// With helpers, the first level's checkpoints of the next coarse blocks are rebuilt ahead of
// the walk (CheckpointPrefetch), in the strips where its column is expected from how fast it
// has moved so far: those passes, every[0] rows long, run side by side and seldom hold the walk
// up.
//
// Cost, at each level, about one strip's recomputation per row (at most 256 words, wider past
// 10^6 bytes); for the blocks, about kLeadBits / 64 + kFineWords / 2 words per row. Memory:
// the rows of each level inside one block of the level above, as a window of the strips the
// walk has reached in that block (room kept from block to block, grown when a window needs
// more), one scratch row, and the last level's fine carries; one block of the words it holds,
// taken as the walk needs them; the helpers' slots besides (kMostStrips strips of the first
// level's rows each and, with two levels, the fine carries of those strips).
#pragma once

#include "base/outcome.h"
#include "kernel/kernel.h"
#include "rows/carries.h"
#include "rows/row_pass.h"
#include "rows/row_storage.h"
#include "rows/strip_passes.h"
#include "search/next_places.h"
#include "search/whole_row_plan.h"
#include "search/work_ahead.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace lcs {

// Rows held as a band of their words: row k at rows + k * stride, from word `floor` on.
struct RowsView {
    Word* rows = nullptr;
    std::size_t stride = 0;
    std::size_t floor = 0;

    [[nodiscard]] RowPart Row(std::size_t k) const { return {rows + k * stride, floor}; }
};

// The first level's checkpoints of the coarse blocks after the walk's, rebuilt by helpers while
// the walk works in its block: the strips of the nearest block first, each block's from the top
// down. When the walk gets to a block, it closes the block's request and is lent what was
// rebuilt for it.
class CheckpointPrefetch {
  public:
    // The blocks asked for ahead, and the most strips asked for in one (the plan counts their
    // memory).
    static constexpr std::size_t kBlocksAhead = WholeRowPlan::kBlocksAhead;
    static constexpr std::size_t kMostStrips = WholeRowPlan::kMostStripsAsked;
    static constexpr unsigned kMostHelpers = kBlocksAhead * kMostStrips;

    // With the threads of a search of `threads`, all but the walk's helpers (more helpers than
    // strips asked for at once would find nothing to do).
    CheckpointPrefetch(const WholeRowPlan& plan, StripPasses& passes, const RowStore& coarse,
                       unsigned threads);

    [[nodiscard]] unsigned helpers() const { return helpers_; }
    // How many coarse blocks after the walk's are asked for.
    [[nodiscard]] std::size_t blocks_ahead() const { return blocks_ahead_; }
    // Whether the level is the last, whose passes keep the carries that blocks start from.
    [[nodiscard]] bool KeepsFineCarries() const { return plan_.levels == 2; }

    // Room for the slots and the helpers' strips.
    Outcome Reserve();

    // Asks for the strips lowest .. highest-1 (within `active` words, at most kMostStrips) of
    // the checkpoints of coarse block `block`, rows first .. end-1 of it, and for their fine
    // carries, kept from word `fine_from` up. A request still open in the block's slot (for a
    // block the walk passed over) is dropped.
    void Ask(std::size_t block, std::size_t first, std::size_t end, std::size_t active,
             std::size_t lowest, std::size_t highest, std::size_t fine_from);

    // Closes the request for coarse block `block`, if there is one, and lends what was
    // rebuilt for it below strip `top`: `rows` receives the checkpoints as they lie in the slot
    // (until the walk asks for the block as many blocks further down as there are slots), and
    // the block's fine carries, if the level keeps them, are swapped with `fine`. Returns the
    // lowest strip lent (the strips from there up to the request's highest, or to `top`, are),
    // with the request's highest strip in `highest`; or `top` if nothing was rebuilt below it.
    std::size_t Collect(std::size_t block, std::size_t top, RowsView& rows, FineCarries& fine,
                        std::size_t& highest);

    // Runs `walk()` with the helpers, threads of `workers`, beside it.
    template <class Walk> void Run(Workers& workers, Walk&& walk) {
        requests_.Run(workers, helpers_, walk,
                      [this](unsigned helper, std::size_t slot, std::size_t task) {
                          Work(helper, slot, task);
                      });
    }

  private:
    struct Request {
        RowStore rows; // strips lowest and up, kMostStrips strips wide
        FineCarries fine;
        KeptRows kept;
        std::size_t steps_end = 0;
        std::size_t active = 0;
        std::size_t lowest = 0;
        std::size_t highest = 0;
        std::size_t block = 0;
    };
    // A helper's task: strip `lowest + task` of the slot's request.
    void Work(unsigned helper, std::size_t slot, std::size_t task);
    [[nodiscard]] std::size_t SlotOf(std::size_t block) const { return block % requests_.Slots(); }

    const WholeRowPlan& plan_;
    StripPasses& passes_;
    const RowStore& coarse_;
    unsigned helpers_;
    std::size_t blocks_ahead_;
    // One slot more than the blocks ahead: the walk's own block's stays lent to it.
    WorkAhead<Request> requests_;
    RowStore scratch_; // one strip for each helper
};

// The rows the walk reads, as greedy_walk.h asks for them.
class CheckpointLevels {
  public:
    // The checkpoints of a level below the coarse ones, inside the current block of the level
    // above (rows first .. end-1): rows `every` apart from `first` on, of which the words below
    // `active` and the strips from `lowest` up are computed; for the last level, also the
    // carries of those rows into the words kFineWords apart.
    struct Level {
        RowWindows rows;  // its own rows: the words from its lowest strip computed up to active
        RowsView reading; // the rows, or those of the helpers' slot lent for the block
        FineCarries fine;
        std::size_t first = std::string_view::npos;
        std::size_t every = 1;
        std::size_t end = 0;
        std::size_t active = 0;
        std::size_t lowest = 0;

        // The checkpoints in the block.
        [[nodiscard]] std::size_t Count() const { return (end - 1 - first) / every + 1; }
        // The level's own rows, as opposed to those lent to it.
        [[nodiscard]] RowsView Stored() const { return {rows.Row(0), rows.stride(), rows.floor()}; }
        [[nodiscard]] KeptRows Kept() const {
            return {rows.Row(0), rows.stride(), first, end, every, rows.floor()};
        }
    };

    CheckpointLevels(std::string_view S1, std::string_view S2, const WholeRowPlan& plan,
                     StripPasses& passes, const RowStore& coarse, std::span<Level> levels,
                     Word* scratch, CheckpointPrefetch* ahead)
        : S1_(S1), m_(S2.size()), plan_(plan), passes_(passes), places_(S2), coarse_(coarse),
          levels_(levels), scratch_(scratch), ahead_(ahead) {}

    [[nodiscard]] std::size_t LastColumn(std::size_t /*i*/) const { return m_ - 1; }
    std::size_t NextPlace(std::size_t i, std::size_t after) {
        return places_.After(S1_[i], after, m_ - 1);
    }
    bool GainsAtMostOnce(std::size_t i, std::size_t j, std::size_t after);
    // What the walk could not get room for, if an allocation of its failed.
    [[nodiscard]] Outcome ShortOf() const { return short_of_; }

  private:
    [[nodiscard]] std::size_t StripOf(std::size_t bit) const {
        return plan_.strips.Of(bit / kWordBits);
    }
    [[nodiscard]] std::size_t BlockStartFor(std::size_t word) const;
    RowPart CheckpointAbove(std::size_t level, std::size_t t, std::size_t lowest);
    void HoldOwnRows(Level& here, std::size_t lowest, std::size_t highest);
    void RebuildLevel(Level& here, bool last_level, RowPart from, std::size_t lowest,
                      std::size_t highest);
    void ExtendLevelDown(std::size_t level, std::size_t lowest);
    void ExtendBlockDown(std::size_t begin);
    void PrepareRow(std::size_t t, std::size_t high);
    void TakeAhead(Level& here, std::size_t t, std::size_t high);

    std::string_view S1_;
    std::size_t m_;
    const WholeRowPlan& plan_;
    StripPasses& passes_;
    NextPlaces places_;
    const RowStore& coarse_;
    std::span<Level> levels_; // levels 1, 2, ... of plan.every
    // The block's rows, room for as many words as the block holds (block_active_ - block_begin_
    // a row), taken as they are needed: an allocation failure throws std::bad_alloc.
    std::unique_ptr<Word[]> block_; // NOLINT(modernize-avoid-c-arrays): written before read
    std::size_t block_room_ = 0;
    Word* scratch_;             // one row for the checkpoints' passes to work in
    CheckpointPrefetch* ahead_; // the first level's next blocks, if helpers rebuild them
    // Where the walk entered its first coarse block (row, column bit), and the coarse blocks
    // not yet asked for ahead, those numbered below `unasked_` (npos before the first).
    std::size_t start_t_ = 0;
    std::size_t start_high_ = 0;
    std::size_t unasked_ = std::string_view::npos;
    // The current block: its first row, its rows, the words they hold (from block_begin_ up to
    // block_active_; only the words that are computed are stored).
    std::size_t block_first_ = std::string_view::npos;
    std::size_t block_count_ = 0;
    std::size_t block_active_ = 0;
    std::size_t block_begin_ = 0;
    // The room the walk last went to take: a level's rows, or the block's.
    Outcome short_of_ = Outcome::no_memory_block_rows;
};

} // namespace lcs
