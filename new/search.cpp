// The common-subsequence finder.
//
// A common subsequence of the lines S1 (length n) and S2 (length m) is a chain of matches
// (i, j), S1[i] == S2[j], rising strictly in both i and j. Among the longest chains we want
// the first one when chains are compared match by match, each match by i and then by j; its
// characters are the answer Key.
//
// First the problem shrinks (reduce.cpp): the common prefix and suffix are cut off, being
// part of the answer as they stand, and bytes that occur in one line only are dropped. Two
// equal lines, or lines that differ in a short stretch, cost a scan. Lines that differ in
// few places are then searched inside a band of diagonals as wide as their difference
// (band.cpp); what follows is the search over whole rows, for lines too different for that.
//
// Let D[i][j] be the length of a longest common subsequence of the suffixes S1[i..] and
// S2[j..]. The first longest chain falls out of a greedy walk: with the previous match at
// (pi, pj) and `need` matches still to place, try i = pi+1, pi+2, ... in turn; for a given i
// only the first j > pj with S2[j] == S1[i] can start the rest of the chain (D is
// non-increasing in j), and it does exactly when D[i+1][j+1] == need - 1. The first i that
// passes is taken, which is what makes the chain the first one.
//
// A row D[i][.] read from right to left is a staircase with steps of 0 or 1, so it fits in a
// bit vector over the reversed S2: bit q is clear where the suffix S2[m-1-q..] gains one.
// The rows are computed bottom-up (i = n-1 down to 0, that is, over the reversed S1) with the
// bit-parallel LCS recurrence  V' = (V + (V & M[c])) | (V & ~M[c]),  where M[c] has bit q set
// when S2[m-1-q] == c. D[i][j] is the number of clear bits of row i below bit m-j.
//
// The walk needs the rows top-down, the recurrence makes them bottom-up. The forward pass
// keeps every K1-th row as a coarse checkpoint. When the walk enters a coarse block, the rows
// K2 apart in it are recomputed from its coarse checkpoint as the checkpoints of the next
// level, and so on down to blocks of KL rows, which are recomputed whole from theirs. Two
// levels (K1 about n^(2/3), K2 about n^(1/3)) while their rows fit in 256 MB, three past
// that (K about n^(3/4), n^(1/2), n^(1/4)). The forward pass runs on every allowed processor
// (rows.cpp), as a wavefront over strips of words, and it leaves behind the carries that
// cross the strips. With them any strip can be recomputed without the strips below it; the
// walk reads a row only just below bit m-1-pj, so only the strip or two there are
// recomputed, and more only when a count of the walk runs off their bottom. With two levels,
// helper threads recompute the next coarse block's checkpoints while the walk is in one
// (LevelAhead), so that those passes, every[0] rows long, do not hold it up.
//
// Time: the forward pass, O(n * m / 64) word operations shared by the workers, and for each
// level a recomputation of about one strip (at most 256 words, wider for n past 10^6) per row;
// the walk's counts stop at the second clear bit they meet. Memory: one mask of m bits per
// byte both lines hold, about 3 n^(1/3) (or 4 n^(1/4)) rows of m bits, one carry bit per row
// and strip boundary (at most 48 rows' worth), the helpers' level (as many rows as the first
// level), and the lines: 57 MB for two lines of 10^6 bytes (44 MB on one processor), 364 MB
// for 10^7. No table per match: two lines of 100,000 letters hold 10^10 matches.

#include "NEW.h"
#include "band.h"
#include "guarded.h"
#include "kernel.h"
#include "match_tables.h"
#include "reduce.h"
#include "rows.h"
#include "workers.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace lcs {

namespace {

// However many threads are asked for.
constexpr std::size_t kMaxWorkers = 256;
// Each worker of the forward pass gets the same number of strips, at least kStripsPerWorker
// and never narrower than kMinStripWords unless asked for, so that a hand-over carries a
// batch's worth of work. Strips are not much wider than kMaxStripWords, even for one thread:
// the reconstruction recomputes whole strips, and the carry bits kept for the boundaries
// stay at about one bit per row and 256 words.
constexpr std::size_t kMinStripWords = 64;
constexpr std::size_t kMaxStripWords = 256;
constexpr std::size_t kStripsPerWorker = 4;
// The blocks are never shorter than this unless asked for, so that a pass is worth waking the
// workers for.
constexpr std::size_t kMinBlockRows = 64;
// The carry bits kept for the strips' boundaries take at most the memory of this many rows:
// strips are widened for long lines S1 (one bit per row of S1 and boundary).
constexpr std::size_t kCarryBitRows = 48;
// Two levels of checkpoints while they take at most this many bytes; a third level past it.
constexpr double kTwoLevelBytes = 256.0 * 1024 * 1024;
constexpr std::size_t kMaxLevels = 3;

// How the search is cut up for a given problem.
struct Plan {
    unsigned workers = 1;
    Strips strips;
    // Rows between two checkpoints, level by level: every[0] for the coarse ones of the
    // forward pass, each a multiple of the next; the last is also the rows of a block.
    std::size_t levels = 2;
    std::array<std::size_t, kMaxLevels> every{};

    Plan(std::size_t n, std::size_t words, const SearchOptions& options) {
        std::size_t wanted = std::min<std::size_t>(options.threads, kMaxWorkers);
        if (wanted == 0) {
            wanted = n * words < kThreadedWork ? 1 : AvailableProcessors();
        }
        std::size_t width = options.strip_words;
        if (width == 0) {
            // The same number of strips for every worker, as many as keep them narrow.
            const std::size_t per_worker =
                std::max(kStripsPerWorker,
                         (words + kMaxStripWords * wanted - 1) / (kMaxStripWords * wanted));
            width =
                std::max(kMinStripWords, (words + per_worker * wanted - 1) / (per_worker * wanted));
            // n bits per boundary, words / width boundaries: at most kCarryBitRows rows' words.
            width = std::max(width, n / (kWordBits * kCarryBitRows));
            // Whole cache lines, so that the threads sweeping the strips of a row share none.
            width = (width + kLineWords - 1) / kLineWords * kLineWords;
        }
        // No more strips than a pass can hand out.
        width = std::max(width, (words + Workers::kMaxTasks - 1) / Workers::kMaxTasks);
        strips = Strips{words, std::min(width, words)};
        workers = static_cast<unsigned>(std::min(wanted, strips.Count()));
        // Levels of checkpoints with rows K1 > K2 > ... > KL = the block's apart cost about
        // n / K1 + K1 / K2 + ... + KL rows, least with each K about n^(l / (L + 1)).
        levels = std::min(options.levels, kMaxLevels);
        if (levels == 0) {
            const double two_level_rows = 3 * std::cbrt(double(n));
            levels = two_level_rows * double(words) * sizeof(Word) <= kTwoLevelBytes ? 2 : 3;
        }
        // The rows of a block, the finest level.
        std::size_t finest =
            options.block_rows != 0
                ? options.block_rows
                : std::max(kMinBlockRows,
                           static_cast<std::size_t>(std::pow(double(n), 1.0 / double(levels + 1))));
        finest = std::min(finest, n);
        const auto ratio = std::max<std::size_t>(
            1, static_cast<std::size_t>(
                   std::lround(std::pow(double(n) / double(finest), 1.0 / double(levels)))));
        every[levels - 1] = finest;
        for (std::size_t l = levels - 1; l-- > 0;) {
            every[l] = every[l + 1] * ratio;
        }
    }

    [[nodiscard]] std::size_t block_rows() const { return every[levels - 1]; }
    // The checkpoints of level `level` (1 .. levels - 1) inside one block of the level above.
    [[nodiscard]] std::size_t LevelRows(std::size_t level) const {
        return (every[level - 1] - 1) / every[level] + 1;
    }
};

// Rows of `words` words, one after the other. The memory is not cleared first: the passes
// write what is read, and of the rows recomputed for the walk only a strip or two at a time.
struct RowStore {
    // A buffer left uncleared has no container of its own.
    using Buffer = std::unique_ptr<Word[]>; // NOLINT(modernize-avoid-c-arrays)
    std::size_t words = 0;
    Buffer storage;

    Outcome Reserve(std::size_t rows, std::size_t row_words, Outcome on_failure) {
        words = row_words;
        return Guarded(on_failure, [&] {
            // NOLINTNEXTLINE(modernize-avoid-c-arrays)
            storage = std::make_unique_for_overwrite<Word[]>(rows * row_words);
        });
    }
    [[nodiscard]] Word* Row(std::size_t k) const { return storage.get() + k * words; }
};

// How far below the walk's column the strips of a new block reach at first: the columns the
// walk is likely to look at before it leaves the block.
constexpr std::size_t kLeadBits = 512;

// The checkpoints of the first level below the coarse ones for the coarse block after the
// walk's, computed by helper threads while the walk works in its block: the walk goes down the
// rows, so the next block is known, and only the strips it will look at are guessed (those it
// looks at now, widened downwards by twice as far as its column moved over the last block).
// So the long passes of that level (every[0] rows, a strip or two each) no longer hold up the
// walk. The helpers take the strips one by one from the top down; when the walk gets to the
// block it takes back those nobody has taken, waits for the others, and computes whatever it
// lacks below them itself, as it would without helpers.
class LevelAhead {
  public:
    // The most helpers: each takes whole strips, and the walk seldom needs more than three.
    static constexpr unsigned kMostHelpers = 3;

    RowStore rows;
    RowStore scratch; // one row for each helper
    std::atomic<bool> stop{false};

    // Asks for the strips lowest .. highest-1 (within `active` words) of the checkpoints of
    // the block of rows first .. last. No request may be open.
    void Ask(std::size_t first, std::size_t last, std::size_t active, std::size_t lowest,
             std::size_t highest) {
        first_ = first;
        last_ = last;
        active_ = active;
        lowest_ = lowest;
        highest_ = highest;
        done_.store(0, std::memory_order_relaxed);
        ++asked_;
        open_ = true;
        tickets_.store(Ticket(asked_, highest - lowest), std::memory_order_release);
    }

    // Closes the open request, if any, for the block starting at row `first`: returns the
    // lowest strip computed for it (the strips from there to the request's top are), or
    // `none` if nothing was.
    std::size_t Close(std::size_t first, std::size_t none) {
        if (!open_) {
            return none;
        }
        open_ = false;
        const std::uint64_t left = tickets_.exchange(Ticket(asked_, 0), std::memory_order_acq_rel);
        const std::size_t handed_out = highest_ - lowest_ - Remaining(left);
        WaitUntil([&] { return done_.load(std::memory_order_acquire) == handed_out; });
        return handed_out == 0 || first_ != first ? none : highest_ - handed_out;
    }

    // A helper's loop, until the walk is over: takes the strips of each request in turn.
    void Serve(RowPasses& passes, const RowStore& coarse, const Plan& plan, unsigned helper) {
        Word* const own_scratch = scratch.Row(helper);
        for (;;) {
            std::uint64_t ticket = 0;
            WaitUntil([&] {
                ticket = tickets_.load(std::memory_order_acquire);
                return Remaining(ticket) != 0 || stop.load(std::memory_order_acquire);
            });
            if (Remaining(ticket) == 0) {
                return; // the walk is over
            }
            // Takes the highest strip left, if the request is still the same.
            if (!tickets_.compare_exchange_weak(ticket, ticket - 1, std::memory_order_acq_rel)) {
                continue;
            }
            const std::size_t strip = lowest_ + Remaining(ticket) - 1;
            passes.Checkpoints(coarse.Row(first_ / plan.every[0]), first_, last_, plan.every[1],
                               rows.Row(0), own_scratch, active_, strip, strip + 1);
            done_.fetch_add(1, std::memory_order_acq_rel);
        }
    }

  private:
    // A request's number and the strips of it not yet taken, in one word, so that taking a
    // strip of a request that has been closed fails.
    static std::uint64_t Ticket(std::uint64_t request, std::size_t remaining) {
        return request << 32 | remaining;
    }
    static std::size_t Remaining(std::uint64_t ticket) { return ticket & 0xffffffff; }

    std::size_t first_ = 0;
    std::size_t last_ = 0;
    std::size_t active_ = 0;
    std::size_t lowest_ = 0;
    std::size_t highest_ = 0;
    std::uint64_t asked_ = 0; // requests so far (the walk's own count)
    bool open_ = false;       // whether the last one is still open (the walk's own)
    std::atomic<std::uint64_t> tickets_{0};
    std::atomic<std::size_t> done_{0}; // strips of the open request computed
};

// From the previous match (its position in S2 is `after`, npos before the first match) and
// `i`, the first row that may hold the next one, finds the row and column of the next match
// of the first longest chain, given that `need` matches are still to be placed.
//
// The walk looks at row t = n-1-i only in bits below m-1-after, and mostly just below that
// bit. So of the rows it recomputes it computes only the strips from the one that holds
// that bit down to kLeadBits further, and goes further down only when a count reaches the
// bottom of what is there. The top strip it needs only moves down as the walk goes on.
struct Walk {
    // The checkpoints of a level below the coarse ones, inside the current block of the level
    // above: rows plan.every[level + 1] apart from `first` to `last`, of which the words below
    // `active` and the strips from `lowest` up are computed.
    struct Level {
        RowStore rows;
        std::size_t first = std::string_view::npos;
        std::size_t last = 0;
        std::size_t active = 0;
        std::size_t lowest = 0;
    };

    std::string_view S1;
    std::size_t m;
    const Plan& plan;
    RowPasses& passes;
    MatchPositions& positions;
    const RowStore& coarse;
    std::span<Level> levels; // levels 1, 2, ... of plan.every
    const RowStore& block;
    Word* scratch; // one row for the checkpoints' passes to work in
    SearchProgress& progress;
    LevelAhead* ahead = nullptr;  // the first level's next block, if helpers compute it
    std::size_t reported = 0;     // rows of S1 counted as progress
    std::size_t entered_high = 0; // the column bit where the walk entered its coarse block
    // The current block: its first row, its rows, the words and the lowest strip they hold,
    // and how they are laid out (only the strips that are computed are stored).
    std::size_t block_first = std::string_view::npos;
    std::size_t block_count = 0;
    std::size_t block_active = 0;
    std::size_t block_lowest = 0;
    BandLayout block_band{};

    [[nodiscard]] std::size_t StripOf(std::size_t bit) const {
        return bit / kWordBits / plan.strips.width;
    }

    // The checkpoint of the level above `level` (the coarse ones above the first) at row `t`,
    // with the strips from `lowest` up computed.
    const Word* Above(std::size_t level, std::size_t t, std::size_t lowest) {
        if (level == 0) {
            return coarse.Row(t / plan.every[0]);
        }
        LevelFrom(level - 1, lowest);
        const Level& above = levels[level - 1];
        return above.rows.Row((t - above.first) / plan.every[level]);
    }

    // Recomputes the checkpoints of `level` with the strips from `lowest` up, unless they
    // hold them already.
    void LevelFrom(std::size_t level, std::size_t lowest) {
        Level& here = levels[level];
        if (lowest < here.lowest) {
            passes.Checkpoints(Above(level, here.first, lowest), here.first, here.last,
                               plan.every[level + 1], here.rows.Row(0), scratch, here.active,
                               lowest, here.lowest);
            here.lowest = lowest;
        }
    }

    // Recomputes the block with the strips from `lowest` up, unless it holds them already.
    void BlockFrom(std::size_t lowest) {
        if (lowest < block_lowest) {
            const Word* from = Above(levels.size(), block_first, lowest);
            const std::size_t first_word = plan.strips.Begin(lowest);
            block_band = {block_active - first_word, first_word};
            passes.Block(from, block_first, block_count, block.Row(0), block_band, block_active,
                         lowest, plan.strips.Covering(block_active));
            block_lowest = lowest;
        }
    }

    // Makes row t hold the strips the walk needs next, given that it looks below bit `high`.
    void Enter(std::size_t t, std::size_t high) {
        const std::size_t n = S1.size();
        const std::size_t active = std::min(WordsFor(high), plan.strips.words);
        const std::size_t top = plan.strips.Covering(active);
        for (std::size_t level = 0; level < levels.size(); ++level) {
            Level& here = levels[level];
            const std::size_t span = plan.every[level];
            const std::size_t first = t / span * span;
            if (first != here.first) {
                const std::size_t end = std::min(first + span, n);
                here.first = first;
                const std::size_t every = plan.every[level + 1];
                here.last = first + (end - 1 - first) / every * every;
                here.active = active;
                here.lowest = top;
                if (level == 0 && ahead != nullptr) {
                    TakeAhead(here, high);
                }
            }
        }
        const std::size_t first = t / plan.block_rows() * plan.block_rows();
        if (first != block_first) {
            block_first = first;
            block_count = std::min(plan.block_rows(), n - first);
            block_active = active;
            block_lowest = top;
            const std::size_t i = n - 1 - t; // the row of S1, counted as assembled
            progress.Advance(i - reported);
            reported = i;
        }
        BlockFrom(StripOf(high > kLeadBits ? high - kLeadBits : 0));
    }

    // On entering the coarse block of `here` (the first level, its fields set for the block
    // with nothing computed), at column bit `high`: takes what the helpers computed for it, if
    // anything, and asks them for the next block.
    void TakeAhead(Level& here, std::size_t high) {
        LevelAhead& next = *ahead;
        if (const std::size_t lowest = next.Close(here.first, here.lowest); lowest < here.lowest) {
            std::swap(here.rows.storage, next.rows.storage);
            here.lowest = lowest;
        }
        // The column moves down the rows; the next block's strips reach twice as far below it
        // as it moved over this one (over the first, as far as the block's height).
        const std::size_t span = plan.every[0];
        const std::size_t moved = entered_high > high
                                      ? entered_high - high
                                      : span * m / std::max<std::size_t>(1, S1.size());
        entered_high = high;
        const std::size_t highest = plan.strips.Covering(here.active);
        if (here.first < span || highest == 0) {
            return; // the last block, or a walk that looks at no more words
        }
        const std::size_t below = 2 * moved + kLeadBits;
        const std::size_t first = here.first - span;
        next.Ask(first, first + (span - 1) / plan.every[1] * plan.every[1], here.active,
                 std::min(StripOf(high > below ? high - below : 0), highest - 1), highest);
    }

    // Whether the match (i, j) can carry on the chain, that is D[i+1][j+1] >= need - 1, with
    // the previous match in column `after`. The walk keeps D[i][after+1] == need for the row
    // i it examines (it holds at the start, after a match is taken, and after a row that
    // gives nothing, since then D[i+1][after+1] == D[i][after+1]); so D[i+1][after+1] is
    // need or need - 1, and the test holds exactly when row i+1 gains at most once over the
    // columns after+1 .. j: at most one clear bit of row t = n-1-i in bits m-1-j ..
    // m-2-after.
    bool CarriesOn(std::size_t i, std::size_t j, std::size_t after) {
        const std::size_t t = S1.size() - 1 - i;
        const std::size_t high = after == std::string_view::npos ? m : m - 1 - after;
        Enter(t, high);
        for (;;) {
            const Word* row = block.Row(0) + (t - block_first) * block_band.stride;
            const Window window = CountWindow(row, block_band.first_word, m - 1 - j, high);
            if (window != Window::below_floor) {
                return window == Window::at_most_one_clear;
            }
            // Twice as many strips as there are now.
            const std::size_t top = plan.strips.Covering(std::min(WordsFor(high), block_active));
            const std::size_t more = std::max<std::size_t>(1, top - block_lowest);
            BlockFrom(block_lowest > more ? block_lowest - more : 0);
        }
    }

    // Returns false only if no row is left, which the length found by the forward pass rules
    // out; the bound keeps the walk inside S1 all the same.
    bool NextKey(std::size_t& i, std::size_t& after, std::size_t need) {
        for (; i < S1.size(); ++i) {
            const auto c = static_cast<unsigned char>(S1[i]);
            const std::size_t j = positions.NextAfter(c, after);
            if (j == std::string_view::npos) {
                continue;
            }
            if (need == 1 || CarriesOn(i, j, after)) {
                after = j;
                return true;
            }
        }
        return false;
    }
};

// Runs `assemble`, the walk, with helpers that compute its first level ahead where there are
// two levels and threads to spare (the walk and the helpers are then the tasks of one Run, so
// that the passes they make meanwhile keep to their own threads); otherwise alone.
template <class Assemble>
Outcome WalkHelped(Walk& walk, Workers& workers, std::size_t words, Assemble&& assemble) {
    const unsigned helpers = std::min(workers.count() - 1, LevelAhead::kMostHelpers);
    if (walk.levels.size() != 1 || helpers == 0) {
        assemble();
        return Outcome::ok;
    }
    const Plan& plan = walk.plan;
    LevelAhead ahead;
    Outcome made = ahead.rows.Reserve(plan.LevelRows(1), words, Outcome::no_memory_checkpoints);
    if (made == Outcome::ok) {
        made = ahead.scratch.Reserve(helpers, words, Outcome::no_memory_checkpoints);
    }
    if (made != Outcome::ok) {
        return made;
    }
    walk.ahead = &ahead;
    auto job = [&](std::size_t task) {
        if (task == 0) {
            assemble();
            // The request for a block the walk did not get to is of no use.
            static_cast<void>(ahead.Close(std::string_view::npos, 0));
            ahead.stop.store(true, std::memory_order_release);
        } else {
            ahead.Serve(walk.passes, walk.coarse, plan, static_cast<unsigned>(task - 1));
        }
    };
    workers.Run(1 + helpers, job);
    walk.ahead = nullptr;
    return Outcome::ok;
}

// The search proper, on the reduced lines.
Outcome Search(const ReducedLines& reduced, std::string& Key, const SearchOptions& options) {
    const std::string_view S1 = reduced.S1;
    const std::string_view S2 = reduced.S2;
    // Without a counter to report to, the search counts into one of its own.
    SearchProgress uncounted;
    SearchProgress& progress = options.progress != nullptr ? *options.progress : uncounted;
    if (S1.empty() || S2.empty()) {
        progress.Begin(SearchProgress::Phase::forward_pass, 0);
        progress.Begin(SearchProgress::Phase::assembling, 0);
        return Outcome::ok;
    }
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();
    const Plan plan(n, WordsFor(m), options);
    bool found = false;
    if (const Outcome made = SearchInBand(S1, S2, reduced.S1_counts, reduced.S2_counts, Key,
                                          options, plan.workers, progress, found);
        made != Outcome::ok || found) {
        return made;
    }

    MatchMasks masks;
    if (const Outcome made = BuildMatchMasks(S1, S2, masks); made != Outcome::ok) {
        return made;
    }
    MatchPositions positions;
    if (const Outcome made = BuildPositions(S2, positions); made != Outcome::ok) {
        return made;
    }
    const std::size_t words = masks.words;
    // The coarse checkpoints and row n (all their words are computed); the checkpoints of each
    // level below inside one block of the level above, and a row for their passes to work in;
    // one block.
    const std::size_t levels = plan.levels;
    RowStore coarse;
    std::array<Walk::Level, kMaxLevels - 1> below;
    RowStore scratch;
    RowStore block;
    Outcome made =
        coarse.Reserve((n - 1) / plan.every[0] + 2, words, Outcome::no_memory_checkpoints);
    for (std::size_t level = 1; level < levels && made == Outcome::ok; ++level) {
        made = below[level - 1].rows.Reserve(plan.LevelRows(level), words,
                                             Outcome::no_memory_checkpoints);
    }
    if (made == Outcome::ok) {
        made = scratch.Reserve(1, words, Outcome::no_memory_checkpoints);
    }
    if (made == Outcome::ok) {
        made = block.Reserve(plan.block_rows(), words, Outcome::no_memory_block_rows);
    }
    if (made != Outcome::ok) {
        return made;
    }
    Workers workers(plan.workers);
    RowPasses passes(S1, masks, plan.strips, workers);
    if (made = passes.Reserve(); made != Outcome::ok) {
        return made;
    }

    progress.Begin(SearchProgress::Phase::forward_pass, std::uint64_t{n} * words);
    passes.Forward(coarse.Row(0), plan.every[0], progress);
    const std::size_t length = ClearBitsBelow({coarse.Row((n - 1) / plan.every[0] + 1), words}, m);
    progress.Begin(SearchProgress::Phase::assembling, n);
    std::size_t reported = 0; // rows of S1 counted as assembled
    if (length > 0) {
        Walk walk{S1,
                  m,
                  plan,
                  passes,
                  positions,
                  coarse,
                  std::span(below).first(levels - 1),
                  block,
                  scratch.Row(0),
                  progress};
        if (made = WalkHelped(walk, workers, words,
                              [&] {
                                  std::size_t i = 0;
                                  std::size_t after = std::string_view::npos;
                                  for (std::size_t need = length;
                                       need > 0 && walk.NextKey(i, after, need); --need, ++i) {
                                      Key.push_back(S1[i]);
                                  }
                              });
            made != Outcome::ok) {
            return made;
        }
        reported = walk.reported;
    }
    progress.Advance(n - reported);
    return Outcome::ok;
}

} // namespace

Outcome FindKey(std::string_view S1, std::string_view S2, std::string& Key,
                const SearchOptions& options) {
    Key.clear();
    ReducedLines reduced;
    if (const Outcome made = ReduceLines(S1, S2, reduced); made != Outcome::ok) {
        return made;
    }
    // The Key's room at once, for its longest possible length: the pages of what is never
    // written are never touched, and the Key is not copied as it grows.
    if (const Outcome made = Guarded(
            Outcome::no_memory_key,
            [&] {
                Key.reserve(reduced.prefix.size() + std::min(reduced.S1.size(), reduced.S2.size()) +
                            reduced.suffix.size());
                Key = reduced.prefix;
            });
        made != Outcome::ok) {
        return made;
    }
    if (const Outcome found = Search(reduced, Key, options); found != Outcome::ok) {
        return found;
    }
    return Guarded(Outcome::no_memory_key, [&] { Key += reduced.suffix; });
}

} // namespace lcs
