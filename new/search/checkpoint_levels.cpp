// The levels of checkpoints the walk over whole rows reads, and the helpers that rebuild the
// first level ahead of it.

#include "search/checkpoint_levels.h"

#include "rows/row_window.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace lcs {

namespace {

// The steps of a pass that rebuilds the checkpoints of rows first .. end-1, `every` apart:
// up to the last of them, or, keeping the fine carries of every block they start, up to end-1.
std::size_t StepsEnd(std::size_t first, std::size_t end, std::size_t every, bool fine) {
    return fine ? end - 1 : first + (end - 1 - first) / every * every;
}

} // namespace

// ---------------------------------------------------------------------------------------
// The helpers.

CheckpointPrefetch::CheckpointPrefetch(const WholeRowPlan& plan, StripPasses& passes,
                                       const RowStore& coarse, unsigned threads)
    : plan_(plan), passes_(passes), coarse_(coarse),
      helpers_(threads > 1 ? std::min(threads - 1, kMostHelpers) : 0U),
      // A slot a helper at least, and no more than the blocks worth asking for ahead.
      blocks_ahead_(std::clamp<std::size_t>(helpers_, 2, plan.MostBlocksAhead())) {}

Outcome CheckpointPrefetch::Reserve() {
    Outcome made = requests_.Reserve(blocks_ahead_ + 1, Outcome::no_memory_checkpoints);
    if (made == Outcome::ok) {
        made = scratch_.Reserve(helpers_, plan_.strips.width, Outcome::no_memory_checkpoints);
    }
    for (std::size_t slot = 0; slot < requests_.Slots() && made == Outcome::ok; ++slot) {
        Request& request = requests_[slot];
        made = request.rows.Reserve(plan_.LevelRows(1), plan_.SlotWords(),
                                    Outcome::no_memory_checkpoints);
        if (made == Outcome::ok && KeepsFineCarries()) {
            made = request.fine.ReserveWindow(plan_.every[0], plan_.SlotWords());
        }
    }
    return made;
}

void CheckpointPrefetch::Ask(std::size_t block, std::size_t first, std::size_t end,
                             std::size_t active, std::size_t lowest, std::size_t highest,
                             std::size_t fine_from) {
    const std::size_t slot = SlotOf(block);
    static_cast<void>(requests_.Close(slot));
    Request& request = requests_[slot];
    const std::size_t every = plan_.every[1];
    request.kept = {request.rows.Row(0),       request.rows.words, first, end, every,
                    plan_.strips.First(lowest)};
    request.steps_end = StepsEnd(first, end, every, KeepsFineCarries());
    request.active = active;
    request.lowest = lowest;
    request.highest = highest;
    request.block = block;
    if (KeepsFineCarries()) {
        request.fine.Start(first, fine_from, plan_.strips.First(lowest));
    }
    requests_.Post(slot, static_cast<std::uint32_t>(block + 1), highest - lowest);
}

std::size_t CheckpointPrefetch::Collect(std::size_t block, std::size_t top, RowsView& rows,
                                        FineCarries& fine, std::size_t& highest) {
    const std::size_t slot = SlotOf(block);
    if (!requests_.IsOpen(slot) || requests_[slot].block != block) {
        return top;
    }
    const std::size_t taken = requests_.Close(slot);
    Request& request = requests_[slot];
    const std::size_t lowest = request.highest - taken;
    if (taken == 0 || lowest >= top) {
        return top;
    }
    highest = request.highest;
    rows = {request.kept.rows, request.kept.stride, request.kept.floor};
    if (KeepsFineCarries()) {
        fine.Adopt(request.fine);
    }
    return lowest;
}

void CheckpointPrefetch::Work(unsigned helper, std::size_t slot, std::size_t task) {
    Request& request = requests_[slot];
    const std::size_t strip = request.lowest + task;
    passes_.RebuildCheckpoints({coarse_.Row(request.kept.first_row / plan_.every[0]), 0},
                               request.kept, request.steps_end,
                               {scratch_.Row(helper), plan_.strips.First(strip)}, request.active,
                               strip, strip + 1, KeepsFineCarries() ? &request.fine : nullptr);
}

// ---------------------------------------------------------------------------------------
// The walk's rows.

std::size_t CheckpointLevels::BlockStartFor(std::size_t word) const {
    // The highest word at or below `word` that a block can start from: a boundary of the last
    // level's carries, or a strip's first word (with one level, the only choice).
    const std::size_t strip_first = plan_.strips.First(plan_.strips.Of(word));
    const std::size_t boundary = word / kFineWords * kFineWords;
    if (levels_.empty() || boundary < levels_.back().fine.kept_from()) {
        return strip_first;
    }
    return std::max(strip_first, boundary);
}

RowPart CheckpointLevels::CheckpointAbove(std::size_t level, std::size_t t, std::size_t lowest) {
    // The checkpoint of the level above `level` (the coarse ones above the first) at row t,
    // with the strips from `lowest` up computed.
    if (level == 0) {
        return {coarse_.Row(t / plan_.every[0]), 0};
    }
    ExtendLevelDown(level - 1, lowest);
    const Level& above = levels_[level - 1];
    return above.reading.Row((t - above.first) / plan_.every[level]);
}

void CheckpointLevels::HoldOwnRows(Level& here, std::size_t lowest, std::size_t highest) {
    // Makes the level's own rows hold its words from strip `lowest` up to `active`, with the
    // strips here.lowest .. highest-1 that it holds in them: its own moved, or those lent to
    // it copied.
    const std::size_t floor = plan_.strips.First(lowest);
    const bool lent = here.reading.rows != here.rows.Row(0);
    if (lent) {
        here.rows.Clear(here.active);
    }
    short_of_ = Outcome::no_memory_checkpoints;
    here.rows.WidenDown(here.Count(), floor);
    if (lent) {
        const std::size_t first = plan_.strips.First(here.lowest);
        const std::size_t end = plan_.strips.End(highest - 1, here.active);
        for (std::size_t k = 0; k < here.Count(); ++k) {
            const Word* from = here.reading.Row(k).At(first);
            std::copy(from, from + (end - first), here.rows.Row(k) + (first - floor));
        }
    }
    here.reading = here.Stored();
}

void CheckpointLevels::RebuildLevel(Level& here, bool last_level, RowPart from, std::size_t lowest,
                                    std::size_t highest) {
    passes_.RebuildCheckpoints(
        from, here.Kept(), StepsEnd(here.first, here.end, here.every, last_level), {scratch_, 0},
        here.active, lowest, highest, last_level ? &here.fine : nullptr);
}

void CheckpointLevels::ExtendLevelDown(std::size_t level, std::size_t lowest) {
    // Rebuilds the checkpoints of `level` with the strips from `lowest` up, unless they hold
    // them already.
    Level& here = levels_[level];
    if (lowest < here.lowest) {
        HoldOwnRows(here, lowest, plan_.strips.Covering(here.active));
        RebuildLevel(here, level + 1 == levels_.size(), CheckpointAbove(level, here.first, lowest),
                     lowest, here.lowest);
        here.lowest = lowest;
    }
}

void CheckpointLevels::ExtendBlockDown(std::size_t begin) {
    // Recomputes the block from word `begin` (BlockStartFor) up, unless it holds that already.
    if (begin < block_begin_) {
        const RowPart from = CheckpointAbove(levels_.size(), block_first_, plan_.strips.Of(begin));
        const std::size_t room = block_count_ * (block_active_ - begin);
        if (room > block_room_) {
            short_of_ = Outcome::no_memory_block_rows;
            // The block is recomputed whole: the old room goes first, so that the two are
            // never held at once.
            block_.reset();
            block_room_ = 0;
            // NOLINTNEXTLINE(modernize-avoid-c-arrays)
            block_ = std::make_unique_for_overwrite<Word[]>(room);
            block_room_ = room;
        }
        const BlockRows rows{block_.get(), block_active_ - begin, block_first_, begin, nullptr};
        passes_.RecomputeBlock(from, rows, block_count_, block_active_, begin,
                               levels_.empty() ? nullptr : &levels_.back().fine);
        block_begin_ = begin;
    }
}

void CheckpointLevels::PrepareRow(std::size_t t, std::size_t high) {
    // Makes row t hold the strips the walk needs next, given that it looks below bit `high`.
    const std::size_t lowest_word = (high > kLeadBits ? high - kLeadBits : 0) / kWordBits;
    // Most rows lie in the current block and need no word below those it holds: that costs
    // two comparisons, where finding the blocks of every level costs divisions.
    if (t - block_first_ < block_count_ && lowest_word >= block_begin_) {
        return;
    }
    const std::size_t n = S1_.size();
    const std::size_t active = std::min(WordsFor(high), plan_.strips.words);
    const std::size_t top = plan_.strips.Covering(active);
    for (std::size_t level = 0; level < levels_.size(); ++level) {
        Level& here = levels_[level];
        const std::size_t span = plan_.every[level];
        const std::size_t first = t / span * span;
        if (first == here.first) {
            continue;
        }
        here.first = first;
        here.every = plan_.every[level + 1];
        here.end = std::min(first + span, n);
        here.active = active;
        here.lowest = top;
        here.rows.Clear(active);
        here.reading = here.Stored();
        if (level + 1 == levels_.size()) {
            // The last level's carries are kept where the column is likely to go over the
            // block: down to twice as far below it as S2 has bytes for the block's rows of S1.
            const std::size_t reach = kLeadBits + 2 * span * m_ / n;
            here.fine.Start(first, high > reach ? (high - reach) / kWordBits : 0);
        }
        if (level == 0 && ahead_ != nullptr) {
            TakeAhead(here, t, high);
        }
    }
    const std::size_t first = t / plan_.block_rows() * plan_.block_rows();
    if (first != block_first_) {
        block_first_ = first;
        block_count_ = std::min(plan_.block_rows(), n - first);
        block_active_ = active;
        block_begin_ = active;
    }
    ExtendBlockDown(BlockStartFor(lowest_word));
}

void CheckpointLevels::TakeAhead(Level& here, std::size_t t, std::size_t high) {
    // On entering the coarse block of `here` (the first level, its fields set for the block
    // with nothing computed) at row t, column bit `high`: takes what the helpers rebuilt for
    // it, if anything, and asks them for the blocks up to blocks_ahead() further.
    CheckpointPrefetch& ahead = *ahead_;
    const std::size_t span = plan_.every[0];
    const std::size_t number = here.first / span;
    std::size_t asked_top = 0; // the strips below it were asked for
    const std::size_t top = here.lowest;
    if (const std::size_t lowest = ahead.Collect(number, top, here.reading, here.fine, asked_top);
        lowest < top) {
        here.lowest = lowest;
        if (asked_top < top) {
            // The strips above those asked for, up to the column.
            HoldOwnRows(here, here.lowest, asked_top);
            RebuildLevel(here, ahead.KeepsFineCarries(), {coarse_.Row(number), 0}, asked_top, top);
        }
    }
    if (unasked_ == std::string_view::npos) {
        start_t_ = t;
        start_high_ = high;
    }
    // None for the blocks the walk passed over.
    unasked_ = std::min(unasked_, number);
    // The column bits it moves down a row: so far, or at first as many as S2 has bytes for
    // each byte of S1.
    const double rate = t < start_t_ ? double(start_high_ - high) / double(start_t_ - t)
                                     : double(m_) / double(S1_.size());
    for (; unasked_ > 0 && unasked_ - 1 + ahead.blocks_ahead() >= number;) {
        const std::size_t first = --unasked_ * span;
        const std::size_t end = std::min(first + span, S1_.size());
        // Where its column is expected to enter and to leave the block, with a margin that
        // grows with the rows to go.
        const double enter = double(high) - rate * double(t - (end - 1));
        const double leave = double(high) - rate * double(t - first);
        const double margin = double(kLeadBits) + rate * double(t - first) / 8;
        const auto bit = [](double at) {
            return static_cast<std::size_t>(std::max(0.0, std::floor(at)));
        };
        const std::size_t highest_asked =
            std::min(top, plan_.strips.Covering(WordsFor(bit(enter + margin) + 1)));
        const std::size_t lowest_asked = std::max(
            StripOf(bit(leave - margin)), highest_asked > CheckpointPrefetch::kMostStrips
                                              ? highest_asked - CheckpointPrefetch::kMostStrips
                                              : 0);
        ahead.Ask(unasked_, first, end, here.active, std::min(lowest_asked, highest_asked - 1),
                  highest_asked, bit(leave - margin) / kWordBits);
    }
}

bool CheckpointLevels::GainsAtMostOnce(std::size_t i, std::size_t j, std::size_t after) {
    // At most one clear bit of row t = n-1-i in bits m-1-j .. m-2-after.
    const std::size_t t = S1_.size() - 1 - i;
    const std::size_t high = after == std::string_view::npos ? m_ : m_ - 1 - after;
    PrepareRow(t, high);
    for (;;) {
        const Word* row = block_.get() + (t - block_first_) * (block_active_ - block_begin_);
        const Window window = CountWindow(row, block_begin_, m_ - 1 - j, high);
        if (window != Window::below_floor) {
            return window == Window::at_most_one_clear;
        }
        // Twice as many words as there are now below the column.
        const std::size_t top = std::min(WordsFor(high), block_active_);
        const std::size_t more = std::max<std::size_t>(1, top - block_begin_);
        ExtendBlockDown(BlockStartFor(block_begin_ > more ? block_begin_ - more : 0));
    }
}

} // namespace lcs
