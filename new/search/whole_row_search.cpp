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
// recomputed, and more only when a count of the walk runs off their bottom. The passes of the
// last level also keep the carries into every 32nd word (kFineWords), so that a block is
// recomputed from the nearest such word below the walk's column, not from the bottom of its
// strip. Helper threads recompute the first level's checkpoints of the next few coarse
// blocks while the walk is in one (LevelAhead), so that those passes, every[0] rows long, run
// side by side and do not hold it up; with three levels the walk still makes the second
// level's passes itself.
//
// Time: the forward pass, O(n * m / 64) word operations shared by the workers; for each
// level a recomputation of about one strip (at most 256 words, wider for n past 10^6) per
// row, the first level's by the helpers; for the blocks, about kLeadBits / 64 + kFineWords / 2
// words per row; the walk's counts stop at the second clear bit they meet. Memory: one mask of
// m bits per byte both lines hold, one word per byte of S2 for its positions, about
// 3 n^(1/3) (or 4 n^(1/4)) rows of m bits, one carry bit per row and strip boundary (at most
// 48 rows' worth), the helpers' slots (for each, up to four strips of the first level's rows
// and, with two levels, their carries into every 32nd word), and the lines: 46 MB for two
// lines of 10^6 bytes (45 MB on one processor), 318 MB for 10^7. No table per match: two
// lines of 100,000 letters hold 10^10 matches.

#include "search/whole_row_search.h"

#include "base/guarded.h"
#include "base/workers.h"
#include "kernel/kernel.h"
#include "rows/match_masks.h"
#include "rows/row_passes.h"
#include "search/match_positions.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>
#include <thread>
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

// Rows held as a band of their words: row k at words + k * layout.stride, from word
// layout.first_word on.
struct HeldRows {
    const Word* words = nullptr;
    BandLayout layout;

    [[nodiscard]] HeldRow Row(std::size_t k) const {
        return {words + k * layout.stride, layout.first_word};
    }
};

// The checkpoints of the first level below the coarse ones, with their fine carries where that
// level is the last, for the coarse blocks after the walk's (kBlocksAhead of them, or
// kBlocksAheadOfThree where there are three levels), computed by helper threads while the walk
// works in its block. The walk goes down the rows, so the next blocks are known; the strips it
// will look at in them are guessed from how fast its column has moved down so far. So the long
// passes of that level (every[0] rows, a strip each) run side by side, for several blocks at
// once, and do not hold up the walk. The helpers take the strips of the nearest block first,
// each block's from the top down; when the walk gets to a block it takes back those nobody has
// taken, waits for the others, and computes whatever it lacks itself, as it would without
// helpers.
class LevelAhead {
  public:
    static constexpr std::size_t kBlocksAhead = 8;
    // With three levels a first-level pass is long and the blocks few (at 10^7 bytes about
    // 80 ms a strip, a hundred blocks, and about 45 ms of the walk's own in each): two blocks
    // ahead keep the helpers ahead of the walk, and fewer slots keep the peak of memory low.
    static constexpr std::size_t kBlocksAheadOfThree = 2;
    // One slot more than the blocks ahead: the walk's own block's stays lent to it.
    static constexpr std::size_t kSlots = kBlocksAhead + 1;
    // The most strips asked for in one block.
    static constexpr std::size_t kMostStrips = 4;

    LevelAhead(const Plan& plan, RowPasses& passes, const RowStore& coarse)
        : plan_(plan), passes_(passes), coarse_(coarse),
          blocks_ahead_(plan.levels == 2 ? kBlocksAhead : kBlocksAheadOfThree) {}

    // How many coarse blocks after the walk's are asked for.
    [[nodiscard]] std::size_t blocks_ahead() const { return blocks_ahead_; }
    // Whether the level is the last, whose passes keep the carries that blocks start from.
    [[nodiscard]] bool KeepsFineCarries() const { return plan_.levels == 2; }
    // More helpers than strips asked for at once would find nothing to do.
    [[nodiscard]] unsigned most_helpers() const {
        return static_cast<unsigned>(blocks_ahead_ * kMostStrips);
    }

    Outcome Reserve(std::size_t words, unsigned helpers) {
        Outcome made = scratch_.Reserve(helpers, words, Outcome::no_memory_checkpoints);
        for (Slot& slot : Slots()) {
            if (made == Outcome::ok) {
                made = slot.rows.Reserve(plan_.LevelRows(1), kMostStrips * plan_.strips.width,
                                         Outcome::no_memory_checkpoints);
            }
            if (made == Outcome::ok && KeepsFineCarries()) {
                made = slot.fine.Reserve(plan_.every[0], words);
            }
        }
        return made;
    }

    // Asks for the strips lowest .. highest-1 (within `active` words, at most kMostStrips) of
    // the checkpoints `rows` of coarse block `block`, and for their fine carries. A request
    // still open in the block's slot (for a block the walk passed over) is dropped.
    // The fine carries are kept from word `fine_from` up.
    void Ask(std::size_t block, CheckpointRows rows, std::size_t active, std::size_t lowest,
             std::size_t highest, std::size_t fine_from) {
        Slot& slot = SlotOf(block);
        static_cast<void>(Shut(slot));
        rows.kept = slot.rows.Row(0);
        rows.layout = {slot.rows.words, plan_.strips.Begin(lowest)};
        slot.request = {rows, active, lowest, highest};
        if (KeepsFineCarries()) {
            slot.fine.Start(rows.first, fine_from);
        }
        slot.block = block;
        slot.open = true;
        slot.done.store(0, std::memory_order_relaxed);
        slot.ticket.store(Ticket(block, highest - lowest), std::memory_order_release);
    }

    // Closes the request for coarse block `block`, if there is one, and lends what was
    // computed for it below strip `top`: `rows` receives the checkpoints as they lie in the
    // slot (until the walk asks for the block as many blocks further down as there are slots
    // in use), and the block's fine carries, if the level keeps them, are swapped with `fine`.
    // Returns the lowest strip lent (the strips from there up to the request's highest, or to
    // `top`, are), with the request's highest strip in `highest`; or `none` if nothing was
    // computed below `top`.
    std::size_t Lend(std::size_t block, std::size_t top, HeldRows& rows, FineCarries& fine,
                     std::size_t& highest, std::size_t none) {
        Slot& slot = SlotOf(block);
        if (!slot.open || slot.block != block) {
            return none;
        }
        const Request& request = slot.request;
        const std::size_t handed_out = Shut(slot);
        const std::size_t lowest = request.highest - handed_out;
        if (handed_out == 0 || lowest >= top) {
            return none;
        }
        highest = request.highest;
        rows = {request.rows.kept, request.rows.layout};
        if (KeepsFineCarries()) {
            std::swap(fine, slot.fine);
        }
        return lowest;
    }

    // A helper's loop, until Stop: takes the strips of the nearest block asked for in turn.
    void Serve(unsigned helper) {
        Word* const scratch = scratch_.Row(helper);
        for (;;) {
            Slot* taken = nullptr;
            std::uint64_t ticket = 0;
            WaitUntil([&] {
                for (Slot& slot : Slots()) {
                    const std::uint64_t its = slot.ticket.load(std::memory_order_acquire);
                    // The nearest block has the highest number.
                    if (Remaining(its) != 0 && its > ticket) {
                        taken = &slot;
                        ticket = its;
                    }
                }
                return taken != nullptr || stop_.load(std::memory_order_acquire);
            });
            if (taken == nullptr) {
                return;
            }
            // Takes the highest strip left, if the request is still the same.
            if (!taken->ticket.compare_exchange_weak(ticket, ticket - 1,
                                                     std::memory_order_acq_rel)) {
                continue;
            }
            const Request& request = taken->request;
            const std::size_t strip = request.lowest + Remaining(ticket) - 1;
            passes_.Checkpoints({coarse_.Row(request.rows.first / plan_.every[0]), 0}, request.rows,
                                scratch, request.active, strip, strip + 1,
                                KeepsFineCarries() ? &taken->fine : nullptr);
            taken->done.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    // Ends the helpers' loops, once the walk is over, and drops the requests left.
    void Stop() {
        for (Slot& slot : Slots()) {
            static_cast<void>(Shut(slot));
        }
        stop_.store(true, std::memory_order_release);
    }

  private:
    struct Request {
        CheckpointRows rows;
        std::size_t active = 0;
        std::size_t lowest = 0;
        std::size_t highest = 0;
    };
    // A block's request, on cache lines of its own: its strips not yet taken go with the
    // block's number in one word, so that taking a strip of a request that has been closed
    // fails.
    struct alignas(64) Slot {
        RowStore rows; // strips request.lowest and up, kMostStrips strips wide
        FineCarries fine;
        Request request;
        std::size_t block = 0;
        bool open = false; // the walk's own
        std::atomic<std::uint64_t> ticket{0};
        std::atomic<std::size_t> done{0}; // strips of the open request computed
    };
    static std::uint64_t Ticket(std::size_t block, std::size_t remaining) {
        return std::uint64_t{block + 1} << 32 | remaining;
    }
    static std::size_t Remaining(std::uint64_t ticket) { return ticket & 0xffffffff; }

    // The slots in use, one more than the blocks ahead; a block's.
    std::span<Slot> Slots() { return std::span(slots_).first(blocks_ahead_ + 1); }
    Slot& SlotOf(std::size_t block) { return slots_[block % (blocks_ahead_ + 1)]; }

    // Closes the slot's request, if open: takes back the strips nobody has taken, waits for
    // the others, and returns how many those are.
    static std::size_t Shut(Slot& slot) {
        if (!slot.open) {
            return 0;
        }
        slot.open = false;
        const std::size_t left = Remaining(slot.ticket.exchange(0, std::memory_order_acq_rel));
        const std::size_t handed_out = slot.request.highest - slot.request.lowest - left;
        WaitUntil([&] { return slot.done.load(std::memory_order_acquire) == handed_out; });
        return handed_out;
    }

    const Plan& plan_;
    RowPasses& passes_;
    const RowStore& coarse_;
    std::size_t blocks_ahead_;
    std::array<Slot, kSlots> slots_;
    RowStore scratch_; // one row for each helper
    std::atomic<bool> stop_{false};
};

// From the previous match (its position in S2 is `after`, npos before the first match) and
// `i`, the first row that may hold the next one, finds the row and column of the next match
// of the first longest chain, given that `need` matches are still to be placed.
//
// The walk looks at row t = n-1-i only in bits below m-1-after, and mostly just below that
// bit. So of the rows it recomputes it computes only the strips from the one that holds
// that bit down to kLeadBits further, and goes further down only when a count reaches the
// bottom of what is there. The top strip it needs only moves down as the walk goes on. The
// rows of a block start lower than that only by less than kFineWords words: the last level's
// passes keep their carries into the words kFineWords apart.
struct Walk {
    // The checkpoints of a level below the coarse ones, inside the current block of the level
    // above (rows first .. end-1): rows `every` (plan.every[level + 1]) apart from `first` on, of
    // which the words below `active` and the strips from `lowest` up are computed; for the
    // last level, also the carries of those rows into the words kFineWords apart.
    struct Level {
        RowStore rows;
        HeldRows held; // the rows, or those of the helpers' slot lent for the block
        FineCarries fine;
        std::size_t first = std::string_view::npos;
        std::size_t every = 1;
        std::size_t end = 0;
        std::size_t active = 0;
        std::size_t lowest = 0;

        // The level's own rows, as opposed to those lent to it.
        [[nodiscard]] HeldRows Own() const { return {rows.Row(0), {rows.words, 0}}; }
        [[nodiscard]] CheckpointRows Pass() const {
            return CheckpointRows::Over(first, end, every, rows.Row(0), Own().layout);
        }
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
    LevelAhead* ahead = nullptr; // the first level's next blocks, if helpers compute them
    std::size_t reported = 0;    // rows of S1 counted as progress
    // Where the walk entered its first coarse block (row, column bit), and the coarse blocks
    // not yet asked for ahead, those numbered below `unasked` (npos before the first).
    std::size_t start_t = 0;
    std::size_t start_high = 0;
    std::size_t unasked = std::string_view::npos;
    // The current block: its first row, its rows, the words they hold (from block_begin up to
    // block_active), and how they are laid out (only the words that are computed are stored).
    std::size_t block_first = std::string_view::npos;
    std::size_t block_count = 0;
    std::size_t block_active = 0;
    std::size_t block_begin = 0;
    BandLayout block_band{};

    [[nodiscard]] std::size_t StripOf(std::size_t bit) const {
        return bit / kWordBits / plan.strips.width;
    }
    // The highest word at or below word `word` that a block can start from: a boundary of
    // the last level's carries, or a strip's first word (with one level, the only choice).
    [[nodiscard]] std::size_t BeginFor(std::size_t word) const {
        const std::size_t strip_begin = plan.strips.Begin(word / plan.strips.width);
        const std::size_t boundary = word / kFineWords * kFineWords;
        if (levels.empty() || boundary < levels.back().fine.kept_from()) {
            return strip_begin;
        }
        return std::max(strip_begin, boundary);
    }

    // The checkpoint of the level above `level` (the coarse ones above the first) at row `t`,
    // with the strips from `lowest` up computed.
    HeldRow Above(std::size_t level, std::size_t t, std::size_t lowest) {
        if (level == 0) {
            return {coarse.Row(t / plan.every[0]), 0};
        }
        LevelFrom(level - 1, lowest);
        const Level& above = levels[level - 1];
        return above.held.Row((t - above.first) / plan.every[level]);
    }

    // Makes the level's checkpoints its own rows, if they were lent: copies strips
    // here.lowest .. highest-1 of them.
    void OwnRows(Level& here, std::size_t highest) {
        if (here.held.words == here.rows.Row(0)) {
            return;
        }
        const std::size_t begin = plan.strips.Begin(here.lowest);
        const std::size_t end = plan.strips.End(highest - 1, here.active);
        for (std::size_t k = 0; k <= (here.end - 1 - here.first) / here.every; ++k) {
            const Word* from = here.held.Row(k).At(begin);
            std::copy(from, from + (end - begin), here.rows.Row(k) + begin);
        }
        here.held = here.Own();
    }

    // Recomputes the checkpoints of `level` with the strips from `lowest` up, unless they
    // hold them already.
    void LevelFrom(std::size_t level, std::size_t lowest) {
        Level& here = levels[level];
        if (lowest < here.lowest) {
            OwnRows(here, plan.strips.Covering(here.active));
            const bool last_level = level + 1 == levels.size();
            passes.Checkpoints(Above(level, here.first, lowest), here.Pass(), scratch, here.active,
                               lowest, here.lowest, last_level ? &here.fine : nullptr);
            here.lowest = lowest;
        }
    }

    // Recomputes the block from word `begin` (BeginFor) up, unless it holds that already.
    void BlockFrom(std::size_t begin) {
        if (begin < block_begin) {
            const HeldRow from = Above(levels.size(), block_first, begin / plan.strips.width);
            block_band = {block_active - begin, begin};
            passes.Block(from, block_first, block_count, block.Row(0), block_band, block_active,
                         begin, levels.empty() ? nullptr : &levels.back().fine);
            block_begin = begin;
        }
    }

    // Makes row t hold the strips the walk needs next, given that it looks below bit `high`.
    void Enter(std::size_t t, std::size_t high) {
        const std::size_t lowest_word = (high > kLeadBits ? high - kLeadBits : 0) / kWordBits;
        // Most rows lie in the current block and need no word below those it holds: that
        // costs two comparisons, where finding the blocks of every level costs divisions.
        if (t - block_first < block_count && lowest_word >= block_begin) {
            return;
        }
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
                here.every = plan.every[level + 1];
                here.end = end;
                here.active = active;
                here.lowest = top;
                here.held = here.Own();
                if (level + 1 == levels.size()) {
                    // The last level's carries are kept where the column is likely to go
                    // over the block: down to twice as far below it as S2 has bytes for the
                    // block's rows of S1.
                    const std::size_t reach = kLeadBits + 2 * span * m / n;
                    here.fine.Start(first, high > reach ? (high - reach) / kWordBits : 0);
                }
                if (level == 0 && ahead != nullptr) {
                    TakeAhead(here, t, high);
                }
            }
        }
        const std::size_t first = t / plan.block_rows() * plan.block_rows();
        if (first != block_first) {
            block_first = first;
            block_count = std::min(plan.block_rows(), n - first);
            block_active = active;
            block_begin = active;
            const std::size_t i = n - 1 - t; // the row of S1, counted as assembled
            progress.Advance(i - reported);
            reported = i;
        }
        BlockFrom(BeginFor(lowest_word));
    }

    // On entering the coarse block of `here` (the first level, its fields set for the block
    // with nothing computed) at row t, column bit `high`: takes what the helpers computed for
    // it, if anything, and asks them for the blocks up to LevelAhead::blocks_ahead() further.
    void TakeAhead(Level& here, std::size_t t, std::size_t high) {
        LevelAhead& next = *ahead;
        const std::size_t span = plan.every[0];
        const std::size_t number = here.first / span;
        std::size_t asked_top = 0; // the strips below it were asked for
        const std::size_t top = here.lowest;
        if (const std::size_t lowest = next.Lend(number, top, here.held, here.fine, asked_top, top);
            lowest < top) {
            here.lowest = lowest;
            if (asked_top < top) {
                // The strips above those asked for, up to the column.
                OwnRows(here, asked_top);
                passes.Checkpoints({coarse.Row(number), 0}, here.Pass(), scratch, here.active,
                                   asked_top, top, next.KeepsFineCarries() ? &here.fine : nullptr);
            }
        }
        if (unasked == std::string_view::npos) {
            start_t = t;
            start_high = high;
        }
        // None for the blocks the walk passed over.
        unasked = std::min(unasked, number);
        // The column bits it moves down a row: so far, or at first as many as S2 has bytes for
        // each byte of S1.
        const double rate = t < start_t ? double(start_high - high) / double(start_t - t)
                                        : double(m) / double(S1.size());
        for (; unasked > 0 && unasked - 1 + next.blocks_ahead() >= number;) {
            const std::size_t first = --unasked * span;
            const std::size_t end = std::min(first + span, S1.size());
            // Where its column is expected to enter and to leave the block, with a margin that
            // grows with the rows to go.
            const double enter = double(high) - rate * double(t - (end - 1));
            const double leave = double(high) - rate * double(t - first);
            const double margin = double(kLeadBits) + rate * double(t - first) / 8;
            const auto bit = [](double at) {
                return static_cast<std::size_t>(std::max(0.0, std::floor(at)));
            };
            const std::size_t highest_asked =
                std::min(top, plan.strips.Covering(WordsFor(bit(enter + margin) + 1)));
            const std::size_t lowest_asked =
                std::max(StripOf(bit(leave - margin)), highest_asked > LevelAhead::kMostStrips
                                                           ? highest_asked - LevelAhead::kMostStrips
                                                           : 0);
            next.Ask(unasked, CheckpointRows::Over(first, end, plan.every[1]), here.active,
                     std::min(lowest_asked, highest_asked - 1), highest_asked,
                     bit(leave - margin) / kWordBits);
        }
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
            // Twice as many words as there are now below the column.
            const std::size_t top = std::min(WordsFor(high), block_active);
            const std::size_t more = std::max<std::size_t>(1, top - block_begin);
            BlockFrom(BeginFor(block_begin > more ? block_begin - more : 0));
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

// Runs `assemble`, the walk, with helpers that compute its first level ahead where there is a
// level below the coarse one and threads to spare (the walk and the helpers are then the tasks
// of one Run, so that the passes they make meanwhile keep to their own threads); otherwise
// alone.
template <class Assemble>
Outcome WalkHelped(Walk& walk, Workers& workers, std::size_t words, Assemble&& assemble) {
    LevelAhead ahead(walk.plan, walk.passes, walk.coarse);
    const unsigned helpers = std::min(workers.count() - 1, ahead.most_helpers());
    if (walk.levels.empty() || helpers == 0) {
        assemble();
        return Outcome::ok;
    }
    if (const Outcome made = ahead.Reserve(words, helpers); made != Outcome::ok) {
        return made;
    }
    walk.ahead = &ahead;
    auto job = [&](std::size_t task) {
        if (task == 0) {
            assemble();
            ahead.Stop();
        } else {
            ahead.Serve(static_cast<unsigned>(task - 1));
        }
    };
    workers.Run(1 + helpers, job);
    walk.ahead = nullptr;
    return Outcome::ok;
}

// Builds the positions of S2's bytes, which only the walk reads: with `alongside`, on a thread
// of its own, so that the forward pass runs meanwhile (or on the caller's, if none can start).
class PositionsBuilder {
  public:
    PositionsBuilder(std::string_view S2, const ByteCounts& counts, MatchPositions& positions,
                     bool alongside)
        : S2_(S2), counts_(counts), positions_(positions) {
        if (alongside) {
            try {
                thread_ = std::jthread([this] { Build(); });
                return;
            } catch (const std::system_error&) {
                // Built here, then.
            }
        }
        Build();
    }
    PositionsBuilder(const PositionsBuilder&) = delete;
    PositionsBuilder& operator=(const PositionsBuilder&) = delete;
    PositionsBuilder(PositionsBuilder&&) = delete;
    PositionsBuilder& operator=(PositionsBuilder&&) = delete;
    ~PositionsBuilder() = default;

    // Waits for the positions; returns how building them went.
    Outcome Wait() {
        if (thread_.joinable()) {
            thread_.join();
        }
        return made_;
    }

  private:
    void Build() { made_ = BuildPositions(S2_, counts_, positions_); }

    std::string_view S2_;
    const ByteCounts& counts_;
    MatchPositions& positions_;
    Outcome made_ = Outcome::ok;
    std::jthread thread_; // last, so that it is joined before the rest goes
};

// The threads that the band started serve the search over whole rows, unless there are more of
// them than it can give work; otherwise `count` are started.
Outcome KeepOrStartWorkers(std::unique_ptr<Workers>& workers, unsigned count) {
    if (workers != nullptr && workers->count() <= count) {
        return Outcome::ok;
    }
    workers.reset();
    return Guarded(Outcome::no_memory_checkpoints,
                   [&] { workers = std::make_unique<Workers>(count); });
}

} // namespace

unsigned WholeRowThreads(std::size_t n, std::size_t words, const SearchOptions& options) {
    return Plan(n, words, options).workers;
}

Outcome SearchWholeRows(const ReducedLines& reduced, std::string& Key, const SearchOptions& options,
                        SearchProgress& progress, std::unique_ptr<Workers>& workers) {
    const std::string_view S1 = reduced.S1;
    const std::string_view S2 = reduced.S2;
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();
    const Plan plan(n, WordsFor(m), options);
    MatchMasks masks;
    if (const Outcome made = BuildMatchMasks(S1, S2, masks); made != Outcome::ok) {
        return made;
    }
    MatchPositions positions;
    PositionsBuilder positions_builder(S2, reduced.S2_counts, positions, plan.workers > 1);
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
    if (made == Outcome::ok && levels > 1) {
        // The last level's carries, over the rows of one block of the level above.
        made = below[levels - 2].fine.Reserve(plan.every[levels - 2], words);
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
    if (made = KeepOrStartWorkers(workers, plan.workers); made != Outcome::ok) {
        return made;
    }
    RowPasses passes(S1, masks, plan.strips, *workers);
    if (made = passes.Reserve(); made != Outcome::ok) {
        return made;
    }

    progress.Begin(SearchProgress::Phase::forward_pass, std::uint64_t{n} * words);
    passes.Forward(coarse.Row(0), plan.every[0], progress);
    if (made = positions_builder.Wait(); made != Outcome::ok) {
        return made;
    }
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
        if (made = WalkHelped(walk, *workers, words,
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

} // namespace lcs
