// The search over whole rows: the forward pass over every row keeps the coarse checkpoints and
// finds the length, then the walk reads the rows it needs, recomputed from them level by level.
// The algorithm and its memory are told in docs/new-design.md; the plan in whole_row_plan.h,
// the levels in checkpoint_levels.h.

#include "search/whole_row_search.h"

#include "base/guarded.h"
#include "kernel/kernel.h"
#include "rows/match_masks.h"
#include "rows/strip_passes.h"
#include "search/checkpoint_levels.h"
#include "search/greedy_walk.h"
#include "search/whole_row_plan.h"

#include <algorithm>
#include <array>
#include <span>

namespace lcs {

namespace {

// The program's own memory, its code and libraries, as resident in a run on short lines.
constexpr std::size_t kProgramBytes = std::size_t{4} << 20;

// The rows the search keeps: the coarse checkpoints and row n (all their words are computed),
// room for the windows of the checkpoints of each level below inside one block of the level
// above, as the plan expects them, and a row for their passes to work in. (The walk takes the
// room of its blocks as it needs it.)
struct WholeRowStore {
    RowStore coarse;
    std::array<CheckpointLevels::Level, WholeRowPlan::kMaxLevels - 1> below;
    RowStore scratch;

    Outcome Reserve(const WholeRowPlan& plan, std::size_t n, std::size_t words) {
        const std::size_t levels = plan.levels;
        Outcome made =
            coarse.Reserve((n - 1) / plan.every[0] + 2, words, Outcome::no_memory_checkpoints);
        for (std::size_t level = 1; level < levels && made == Outcome::ok; ++level) {
            made = below[level - 1].rows.Reserve(plan.LevelRows(level) * plan.WindowWords(level),
                                                 Outcome::no_memory_checkpoints);
        }
        if (made == Outcome::ok && levels > 1) {
            // The last level's carries, over the rows of one block of the level above.
            made = below[levels - 2].fine.Reserve(plan.every[levels - 2], words);
        }
        if (made == Outcome::ok) {
            made = scratch.Reserve(1, words, Outcome::no_memory_checkpoints);
        }
        return made;
    }
};

// The walk over the checkpoints, with helpers that rebuild its first level ahead where there
// is a level below the coarse one and threads to spare (the walk and the helpers are then the
// tasks of one Run, so that the passes they make meanwhile keep to their own threads).
Outcome WalkCheckpoints(std::string_view S1, std::string_view S2, std::size_t length,
                        const WholeRowPlan& plan, StripPasses& passes, WholeRowStore& store,
                        Workers* workers, unsigned threads, std::string& Key,
                        SearchProgress& progress) {
    const std::span<CheckpointLevels::Level> levels = std::span(store.below).first(plan.levels - 1);
    CheckpointPrefetch ahead(plan, passes, store.coarse,
                             workers == nullptr || !plan.helped ? 1U : threads);
    // Helpers only where their room can be had: without them the walk does the same work
    // itself, and finds the same Key.
    const bool helped = ahead.helpers() > 0 && ahead.Reserve() == Outcome::ok;
    CheckpointLevels rows(S1, S2, plan, passes, store.coarse, levels, store.scratch.Row(0),
                          helped ? &ahead : nullptr);
    // The walk takes the room of its blocks as it goes, and more for a level's rows where they
    // reach further down than their room: if that fails, it stops there.
    Outcome walked = Outcome::ok;
    const auto walk = [&] {
        walked = Guarded(Outcome::no_memory_block_rows,
                         [&] { WalkFirstChain(S1, S2, length, rows, Key, progress); });
        if (walked != Outcome::ok) {
            walked = rows.ShortOf();
        }
    };
    if (helped) {
        ahead.Run(*workers, walk);
    } else {
        walk();
    }
    return walked;
}

} // namespace

Outcome SearchWholeRows(const ReducedLines& reduced, std::string& Key, const SearchOptions& options,
                        SearchProgress& progress, SearchThreads& threads) {
    const std::string_view S1 = reduced.S1;
    const std::string_view S2 = reduced.S2;
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();
    const std::size_t words = WordsFor(m);
    const ByteSlots slots(reduced.S1_counts, reduced.S2_counts);
    // What the process holds besides the search's own: the lines as read and as reduced, the
    // Key's room, and the program itself.
    const std::size_t held = n + m + reduced.S1_kept.capacity() + reduced.S2_kept.capacity() +
                             reduced.prefix.size() + reduced.suffix.size() + Key.capacity() +
                             kProgramBytes;
    const WholeRowPlan plan(n, words, slots.count, held, options);
    if (options.course != nullptr) {
        options.course->whole_rows = true;
    }
    const KernelVariant& kernel = ChosenKernel();
    MatchMasks masks;
    if (const Outcome made = BuildWholeRowMasks(kernel, S2, slots, masks); made != Outcome::ok) {
        return made;
    }
    WholeRowStore store;
    if (const Outcome made = store.Reserve(plan, n, words); made != Outcome::ok) {
        return made;
    }
    Workers* workers = nullptr;
    if (const Outcome made = threads.Crew(plan.workers, workers); made != Outcome::ok) {
        return made;
    }
    StripPasses passes(S1, m, slots, masks, kernel, plan.strips, workers, plan.workers);
    if (const Outcome made = passes.Reserve(); made != Outcome::ok) {
        return made;
    }

    progress.Begin(SearchProgress::Phase::forward_pass, std::uint64_t{n} * words);
    passes.Forward(store.coarse.Row(0), plan.every[0], progress);
    const std::size_t length =
        ClearBitsBelow({store.coarse.Row((n - 1) / plan.every[0] + 1), words}, m);
    progress.Begin(SearchProgress::Phase::assembling, n);
    return WalkCheckpoints(S1, S2, length, plan, passes, store, workers, plan.workers, Key,
                           progress);
}

} // namespace lcs
