// The search inside a band of diagonals.
//
// Let L be the length of a longest chain of S1 (length n) and S2 (length m), and call a
// cell (i, j) of the table D (search.cpp) part of diagonal k = j - i. A path of the edit
// graph from (0, 0) to (n, m) through a cell of diagonal k makes at least |k| insertions or
// deletions before it and |(m - n) - k| after it; a longest chain is a path with exactly
// n + m - 2L of them. So every cell of every longest chain lies within e = min(n, m) - L of
// the diagonals from min(0, m - n) to max(0, m - n): in the band of half-width e.
//
// Restricted rows. For a band of half-width w, each step of the row recurrence sweeps only
// the words that hold the band's cells of its row, with no carry into the lowest of them.
// The words it sweeps rise with the rows (the band climbs one bit a row), so a word above
// them has never been swept and is still all ones, and a word below them has been left as
// it was: what is computed is exactly the table D' of the same lines in which only the
// matches in swept words count. This holds for any sweep whose lowest and highest words
// never fall from one step to the next, however the steps are fused, so the pass and the
// recomputation from its checkpoints may fuse them differently. D' <= D everywhere, and D' = D at
// every cell from which a longest continuation keeps to the band. Its length L' = D'[0][0] is read
// off the last row, whole. If min(n, m) - L' <= w, then e <= w, every longest chain lies in the
// band, and L' = L. Otherwise the band widens, at least doubling, to min(n, m) - L' at most, which
// this pass has proved enough; past the width where whole rows cost less, the caller
// searches whole rows instead. A pass on one thread need not go to the end to show that: each
// row adds at most one to the length, so a row that adds nothing is a step lost, and once an
// eighth of the rows are swept, a pass whose lost steps, spread over all the rows, come to more
// than twice what the band allows stops there. The next band is then as wide as those losses
// make likely.
//
// The first chain, unchanged. The walk of search.cpp takes the match (i, j), j the first
// place after the previous match `after`, exactly when D[i+1][j+1] == need - 1, and it keeps
// D[i][after+1] == need. Over D' it takes the same decisions:
//   - if D[i+1][j+1] == need - 1, the chain so far, (i, j) and a longest continuation from
//     (i+1, j+1) make a longest chain, so (i+1, j+1) lies in the band and D' = D there, while
//     D'[i+1][after+1] <= D[i+1][after+1] <= need: row i+1 of D' gains at most once over
//     the columns after+1 .. j, and the test passes;
//   - otherwise D[i+1][j+1] <= need - 2, which forces D[i+1][after+1] == need (were it
//     need - 1, the match in row i would be needed and would give need - 1), so (i+1,
//     after+1) continues a longest chain, lies in the band and D' = D = need there, while
//     D'[i+1][j+1] <= D[i+1][j+1] <= need - 2: the row gains at least twice, and the test
//     fails.
// A test that would need bits below the swept words is of the second kind (in the first,
// (i+1, j+1) lies in the band), and fails at once. For the same reason only the places
// j <= i + kmax, the band's last diagonal, are looked at for the next match: a match beyond
// it can neither pass the test nor be the last match of a longest chain.
//
// A test over the one column after+1 always passes, so where the next match is the next
// place of S2 no row is read: the walk takes a run of agreeing bytes at once, and recomputes
// a block of rows from its checkpoint only if it must test a row in it.
//
// The sweeps take the kernel's variant for lines that share the bytes these lines share.
//
// Time: a pass is n steps of about (|m - n| + 2w) / 64 + 2 words, a band of at most the kernel's
// most_held_words words (six, 32 with AVX-512) swept up to 64 rows at a time over the words all of
// them cover, with those words in registers (that window only widens and climbs from one sweep to
// the next, so the rows are still those of a D'); the walk recomputes the blocks it tests rows in,
// and looks for each next match with memchr over at most the band's width. The threads share a
// band's pass from kThreadedBandWords words, as a wavefront over strips of fixed words
// (StripWavefront); a narrower band's pass, in segments of the rows, each but the first begun
// from a made-up row and swept again from the true one until its rows agree with those it kept
// (SegmentedPass: a row begun lower stays lower, so a segment swept too little could only make
// L' smaller and the band wider, never an answer wrong). The walk's recomputation is shared from
// kThreadedWalkWords: the threads other than the walk's recompute the blocks after the walk's,
// but for those the walk is likely to cross on a run of agreeing bytes, which they leave to it.
// Memory: one whole row (m bits) for the pass (and as many again in segments), checkpoints every
// ~sqrt(n) rows and a ring of blocks of ~sqrt(n) rows (one block more than the threads), each of
// the band's words only, match masks built per block of rows (per strip on several threads) for the
// columns the band is crossing then, and a carry bit per row and strip boundary where the band
// crosses it. No table of positions, no mask of a whole row: two lines of 10^8 bytes that differ in
// a hundred places need some tens of megabytes besides the lines.

#include "search/band_search.h"

#include "base/guarded.h"
#include "kernel/kernel.h"
#include "rows/band_geometry.h"
#include "rows/match_masks.h"
#include "rows/row_pass.h"
#include "rows/row_storage.h"
#include "rows/strip_wavefront.h"
#include "search/band_blocks.h"
#include "search/greedy_walk.h"
#include "search/search_threads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace lcs {

namespace {

// The first band is this wide at least, and then as wide as the words its rows take anyway
// (two words of diagonals between two lines of one length, a half-width of 29). Longer lines
// start wider, at a half-width of the square root of their length over kFirstBandRoot, so
// that lines of 10^8 bytes that differ in a hundred places (half-width 93) take one pass, not
// two, while lines of 10^6 bytes keep the narrowest band.
constexpr std::size_t kFirstHalfWidth = 16;
constexpr std::size_t kFirstBandRoot = 128;
// A band pays while its passes and the walk's recomputation, about twice its words a row on
// one thread, cost less than whole rows shared by the threads: whole rows are searched once
// twice the band's words times the threads exceed a row's words.
constexpr std::size_t kPassesPerBand = 2;
// A band that the threads share pays while this many times its words are fewer than a row's:
// measured on 15 processors, lines of 10^6 bytes with 30,000 edits (a band of 628 words of
// 15,625) take 0.33 of the time of whole rows.
constexpr std::size_t kSharedBandCost = 8;
// Widening by doubling, when the last pass proved nothing useful, stops once the passes would
// have cost more than this share of one whole-row search spread over the threads.
constexpr std::size_t kDoublingShare = 64;
// The masks are built for blocks of at least this many rows.
constexpr std::size_t kMaskRows = 4096;
// A pass on one thread may stop once it has swept this share of the rows (one in so many), if
// it is heading for more than kStopDeficits times the band's half-width: the rows so far tell
// the next band's width well enough.
constexpr std::size_t kStopShare = 8;
constexpr std::size_t kStopDeficits = 2;
// The next band's width after a stop allows for this many standard deviations of chance in
// where the differences fall.
constexpr double kStopDeviations = 2;

// Bands narrower than this many words a row stay on one thread; the strips of a wider one are
// this many words at least.
constexpr std::size_t kThreadedBandWords = 32;
constexpr std::size_t kMinBandStripWords = 8;
// A band too narrow to share its rows' words is shared in segments of at least this many rows.
// A pass whose rows look far too narrow stops at a segment whose rows are not yet those of its
// first sweep after this many checkpoints (about sqrt(n) rows each): over near-equal lines they
// are after one to three, over random ones after tens.
constexpr std::size_t kSegmentRows = std::size_t{1} << 15;
constexpr std::size_t kPatience = 8;
// The walk's recomputation is shared from this many words a row.
constexpr std::size_t kThreadedWalkWords = 8;
// The band's wavefront hands carries on in batches of this many rows. Each strip adds a batch
// to the wavefront's longest chain of hand-overs, so batches are short: paired on 15
// processors, batches of 128 rows took 0.92-0.96 of the time of 256 over bands of 146 and 192
// words, 512 took 1.0-1.1, 64 no less than 128.
constexpr std::size_t kBandBatchRows = 128;
// Strips are cut at whole cache lines.
static_assert(kMinBandStripWords % kLineWords == 0);

// A lower bound on e: a chain holds no more of a byte than either line does.
std::size_t LeastDifference(const ByteCounts& first, const ByteCounts& second,
                            std::size_t shorter) {
    std::size_t common = 0;
    for (std::size_t c = 0; c < kAlphabet; ++c) {
        common += std::min(first[c], second[c]);
    }
    return shorter - common;
}

// Where a pass is heading that has swept `rows` of the n rows, `lost` of them adding nothing
// to the length (rows - D'[n - rows][0]): the min(n, m) - L' it ends with if the rows to come
// lose as many in proportion, and `deviations` standard deviations of a count of that size.
// (Of all n rows, n - L' add nothing: the difference in length and min(n, m) - L'.)
std::size_t HeadingFor(std::size_t n, std::size_t m, std::size_t rows, std::size_t lost,
                       double deviations) {
    const auto count = static_cast<double>(lost);
    const double all_lost = (count + deviations * std::sqrt(count)) * static_cast<double>(n) /
                            static_cast<double>(rows);
    const auto longer_by = static_cast<double>(n - std::min(n, m));
    return all_lost > longer_by ? static_cast<std::size_t>(all_lost - longer_by) : 0;
}

// How far a pass went: all n rows, `clear` being L', or the rows after which it stopped,
// `clear` being the clear bits of the row there.
struct PassEnd {
    std::size_t rows = 0;
    std::size_t clear = 0;
};

// Whether a pass of `band` that ended so is heading for more than kStopDeficits times the band's
// half-width.
bool FarTooNarrow(const BandGeometry& band, const PassEnd& end) {
    return HeadingFor(band.n, band.m, end.rows, end.rows - end.clear, 0) >
           kStopDeficits * band.half_width;
}

// The masks of steps u0 .. u1-1 of the band.
Outcome BuildBandMasks(MatchMasks& masks, const KernelVariant& kernel, std::string_view S2,
                       const ByteSlots& slots, const BandGeometry& band, std::size_t u0,
                       std::size_t u1) {
    return Guarded(Outcome::no_memory_masks, [&] {
        masks.Build(kernel, S2, slots, band.FirstWord(u0), band.LastWord(u1 - 1) + 1);
    });
}

// The band's pass on several threads, strip by strip through the wavefront: a strip has work
// only in the batches of rows the band crosses it in, and builds its masks as it is taken. That
// chain of hand-overs runs through every row of one strip after another, so where the kernel
// holds a strip's words in registers (most_held_words) a strip takes a word's rows at a time so
// held, with its carries in and out of each step: over the words text of 10^6 bytes (a band of
// 146 words in strips of 16) its pass took 25-26 ms against 30-37, and the whole search 0.88 of
// the time.
class BandStrips final : public StripSweep {
  public:
    BandStrips(const RowPass& pattern, std::string_view S2, std::size_t width,
               const StripWavefront& wavefront, std::vector<MatchMasks>& masks)
        : pattern_(pattern), S2_(S2), width_(width), wavefront_(wavefront), masks_(masks) {}

    // The batches each strip of `width` words has work in, strip after strip: from the first
    // whose highest word reaches it to the last whose lowest word is not above it.
    class Ranges {
      public:
        Ranges(const BandGeometry& band, std::size_t width) : band_(band), width_(width) {}
        [[nodiscard]] std::size_t Strips() const { return (band_.words + width_ - 1) / width_; }
        StripWavefront::Range operator()(std::size_t strip) {
            const std::size_t batches = (band_.n - 1) / kBandBatchRows + 1;
            const std::size_t top = std::min(band_.words, (strip + 1) * width_) - 1;
            while (band_.LastWord(std::min(band_.n, (first_ + 1) * kBandBatchRows) - 1) <
                   strip * width_) {
                ++first_;
            }
            while (last_ + 1 < batches && band_.FirstWord((last_ + 1) * kBandBatchRows) <= top) {
                ++last_;
            }
            return {first_, last_ + 1};
        }

      private:
        const BandGeometry& band_;
        std::size_t width_;
        std::size_t first_ = 0;
        std::size_t last_ = 0;
    };

    void Take(std::size_t strip, std::size_t worker) override {
        // The masks' room was reserved: building them allocates nothing.
        masks_[worker].Build(*pattern_.kernel, S2_, *pattern_.slots, strip * width_, End(strip));
    }

    std::size_t Batch(std::size_t strip, std::size_t batch, std::size_t worker) override {
        const BandGeometry& band = *pattern_.band;
        RowPass pass = pattern_;
        pass.masks = &masks_[worker];
        pass.low = strip * width_;
        pass.end = End(strip);
        pass.carries_in = wavefront_.Into(strip, batch);
        pass.carries_out = wavefront_.OutOf(strip);
        const std::size_t u0 = batch * kBandBatchRows;
        const std::size_t u1 = std::min(band.n, u0 + kBandBatchRows);
        RunRowPass(pass, u0, u1);
        // The batch's share of the band's words in this strip.
        const std::size_t low = std::max(band.FirstWord(u0), pass.low);
        const std::size_t high = std::min(band.LastWord(u1 - 1) + 1, pass.end);
        return low < high ? (u1 - u0) * (high - low) : 0;
    }

  private:
    [[nodiscard]] std::size_t End(std::size_t strip) const {
        return std::min(pattern_.band->words, (strip + 1) * width_);
    }

    const RowPass& pattern_;
    std::string_view S2_;
    std::size_t width_;
    const StripWavefront& wavefront_;
    std::vector<MatchMasks>& masks_; // one for each worker
};

class BandSearch {
  public:
    BandSearch(std::string_view S1, std::string_view S2, const ByteCounts& first,
               const ByteCounts& second, SearchProgress& progress)
        : S1_(S1), S2_(S2), progress_(progress), slots_(first, second),
          kernel_(&ChosenKernel(slots_.Shared())) {}

    // One pass over the rows in `band`, on `threads` threads of `workers` if given, sharing
    // each row's words in strips of `strip_words` words (0: its own choice) if `shared`, else
    // in segments of the rows: keeps its checkpoints and returns how far it went. On one thread
    // it stops early once its rows show the band far too narrow.
    Outcome Pass(const BandGeometry& band, Workers* workers, unsigned threads, bool shared,
                 std::size_t strip_words, PassEnd& end) {
        checkpoints_.band = &band;
        const std::size_t n = S1_.size();
        checkpoints_.every =
            std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(double(n))));
        checkpoints_.mask_rows = std::max(kMaskRows, kWordBits * band.sweep_words);
        Outcome made = Guarded(Outcome::no_memory_checkpoints, [&] {
            checkpoints_.rows.assign(((n - 1) / checkpoints_.every + 1) * band.stride, ~Word{0});
            row_ = LineAlignedRow(row_storage_, band.words, ~Word{0});
        });
        end = {n, 0};
        const std::size_t segments =
            workers == nullptr ? 1 : std::min<std::size_t>(threads, n / kSegmentRows);
        if (made == Outcome::ok) {
            made = workers != nullptr && shared ? ThreadedPass(*workers, threads, strip_words)
                   : segments > 1               ? SegmentedPass(*workers, segments, end)
                                                : SerialPass(end);
        }
        if (made == Outcome::ok && end.rows == n) {
            end.clear = ClearBitsBelow(row_, band.m);
        }
        return made;
    }

    // The walk over the rows of the last pass, its band holding every longest chain: appends
    // `length` bytes to Key. With `workers`, `threads` - 1 of them recompute the blocks of rows
    // ahead of the walk.
    Outcome Walk(std::size_t length, Workers* workers, unsigned threads, std::string& Key) {
        const unsigned helpers = workers != nullptr ? threads - 1 : 0;
        std::unique_ptr<BandBlocks> blocks;
        if (const Outcome made = Guarded(Outcome::no_memory_block_rows,
                                         [&] {
                                             row_storage_ = {};
                                             row_ = {};
                                             blocks = std::make_unique<BandBlocks>(
                                                 S1_, S2_, slots_, *kernel_, checkpoints_, helpers);
                                         });
            made != Outcome::ok) {
            return made;
        }
        if (const Outcome made = blocks->Reserve(); made != Outcome::ok) {
            return made;
        }
        progress_.Begin(SearchProgress::Phase::assembling, S1_.size());
        blocks->DecideWhatHelpersLeave(workers);
        blocks->Run(workers, [&] { WalkFirstChain(S1_, S2_, length, *blocks, Key, progress_); });
        return Outcome::ok;
    }

  private:
    // The pass over `row`, from row `first`, with `masks`, keeping the band's checkpoints.
    RowPass Pattern(RowPart row, const MatchMasks& masks, std::size_t first) {
        const BandGeometry& band = *checkpoints_.band;
        RowPass pass;
        pass.S1 = S1_;
        pass.slots = &slots_;
        pass.masks = &masks;
        pass.kernel = kernel_;
        pass.band = &band;
        pass.end = band.words;
        // A band of at most the kernel's most_held_words words goes up to a word's rows at a
        // time over the words that all of them cover, held in registers: those words are never
        // more than the stride (the band's words widen by one over 64 rows).
        pass.steps_at_once = band.stride <= kernel_->most_held_words ? kWordBits : kFusedSteps;
        pass.first = first;
        pass.row = row;
        pass.kept = {checkpoints_.rows.data(), band.stride, 0, band.n, checkpoints_.every};
        return pass;
    }

    // Stops after a block of rows, once it has swept n / kStopShare of them, if it is heading
    // for kStopDeficits times the band's half-width; then `end` holds the rows swept and the
    // clear bits of the row, counted over the words below the band once as they are left
    // (never to change again) and over the band's words at each block.
    Outcome SerialPass(PassEnd& end) {
        const BandGeometry& band = *checkpoints_.band;
        const std::size_t n = S1_.size();
        MatchMasks masks;
        const RowPass pass = Pattern({row_.data(), 0}, masks, 0);
        std::size_t words_left = 0; // the words below the band, and their clear bits
        std::size_t clear_left = 0;
        progress_.Begin(SearchProgress::Phase::forward_pass, n);
        for (std::size_t u0 = 0; u0 < n; u0 += checkpoints_.mask_rows) {
            const std::size_t u1 = std::min(n, u0 + checkpoints_.mask_rows);
            if (const Outcome made = BuildBandMasks(masks, *kernel_, S2_, slots_, band, u0, u1);
                made != Outcome::ok) {
                return made;
            }
            RunRowPass(pass, u0, u1);
            progress_.Advance(u1 - u0);
            if (u1 < n && kStopShare * u1 >= n) {
                const std::size_t first = band.FirstWord(u1);
                clear_left +=
                    ClearBitsBelow(row_.subspan(words_left), (first - words_left) * kWordBits);
                words_left = first;
                const PassEnd here{u1, clear_left +
                                           ClearBitsBelow(row_.subspan(first),
                                                          band.TopBit(u1) - first * kWordBits)};
                if (FarTooNarrow(band, here)) {
                    end = here;
                    return Outcome::ok;
                }
            }
        }
        return Outcome::ok;
    }

    // The segments of a pass: where each starts (and the last ends), its words, its masks and
    // how its first sweep went.
    struct Segments {
        std::vector<std::size_t> start;
        std::vector<std::vector<Word>> words;
        std::vector<MatchMasks> masks;
        std::vector<Outcome> outcomes;

        [[nodiscard]] RowPart Part(const BandGeometry& band, std::size_t j) {
            return {words[j].data(), band.FirstWord(start[j])};
        }
    };

    // The pass on several threads for a band too narrow to share its rows' words: the rows are
    // cut into a segment for each thread, and each but the first is swept from a row of all ones
    // instead of the one the segment before ends with, which is not known yet. Over near-equal
    // lines the rows soon forget where they began: every cell's longest chain runs through the
    // same matches, so rows from any start differ by one count all along the band. So each
    // segment in turn is swept again from the row the one before truly ends with, only until
    // its row at a checkpoint is the one its first sweep kept there; from that row on, its first
    // sweep's rows are right. (A segment whose rows never agree is swept again whole.) A segment's
    // words are its own until the end, when they make the whole row. The last pass over lines of
    // 10^8 bytes with 100 edits took 70-90 ms so on 15 processors, against 400-580 on one; the
    // first pass over the words text of 10^6 bytes, which goes to the end now, proves the band of
    // 2,909 that suffices where the pass that stopped on one thread led to one of 3,794.
    Outcome SegmentedPass(Workers& workers, std::size_t count, PassEnd& end) {
        const BandGeometry& band = *checkpoints_.band;
        const std::size_t n = S1_.size();
        Segments segments;
        if (const Outcome made =
                Guarded(Outcome::no_memory_checkpoints,
                        [&] {
                            segments.start.resize(count + 1);
                            for (std::size_t j = 0; j <= count; ++j) {
                                segments.start[j] = n * j / count;
                            }
                            segments.words.resize(count);
                            for (std::size_t j = 0; j < count; ++j) {
                                segments.words[j].assign(
                                    PartWords(segments.start[j], segments.start[j + 1]), ~Word{0});
                            }
                            segments.masks.resize(count);
                            segments.outcomes.assign(count, Outcome::ok);
                        });
            made != Outcome::ok) {
            return made;
        }
        progress_.Begin(SearchProgress::Phase::forward_pass, n);
        auto sweep = [&](std::size_t j) {
            PassStop stop;
            segments.outcomes[j] =
                SweepSegment(segments, j, segments.Part(band, j), segments.start[j],
                             segments.start[j + 1], false, stop);
        };
        workers.Run(count, sweep);
        // The first segment began where the pass does: if its rows show the pass heading far
        // past the band's half-width, the pass stops at the first segment whose rows are slow to
        // agree (as over lines far from equal), as one on one thread does.
        PassEnd first_end{segments.start[1], 0};
        if (segments.outcomes[0] == Outcome::ok) {
            const RowPart first = segments.Part(band, 0);
            first_end.clear = ClearBitsBelow(row_, first.base * kWordBits) +
                              ClearBitsBelow({first.words, segments.words[0].size()},
                                             band.TopBit(first_end.rows) - first.base * kWordBits);
        }
        const bool hopeless = FarTooNarrow(band, first_end);
        for (std::size_t j = 1; j < count; ++j) {
            if (segments.outcomes[j - 1] != Outcome::ok) {
                return segments.outcomes[j - 1];
            }
            bool stopped = false;
            if (const Outcome made = Settle(segments, j, hopeless, stopped);
                made != Outcome::ok || stopped) {
                end = first_end;
                return made;
            }
        }
        if (segments.outcomes.back() != Outcome::ok) {
            return segments.outcomes.back();
        }
        for (std::size_t j = 0; j < count; ++j) {
            const std::vector<Word>& words = segments.words[j];
            const std::size_t base = band.FirstWord(segments.start[j]);
            std::copy_n(words.begin(), std::min(words.size(), band.words - base),
                        row_.begin() + static_cast<std::ptrdiff_t>(base));
        }
        return Outcome::ok;
    }

    // Sweeps segment j again from the row the one before ends with, until its rows are those of
    // its first sweep, and makes its words right. Over a `hopeless` band it gives up (`stopped`)
    // if they are not so after kPatience checkpoints.
    Outcome Settle(Segments& segments, std::size_t j, bool hopeless, bool& stopped) {
        const BandGeometry& band = *checkpoints_.band;
        const std::size_t begin = segments.start[j];
        const std::size_t end = segments.start[j + 1];
        std::vector<Word> again;
        if (const Outcome made = Guarded(Outcome::no_memory_checkpoints,
                                         [&] { again.assign(segments.words[j].size(), ~Word{0}); });
            made != Outcome::ok) {
            return made;
        }
        // The row the segment before ends with, over the words both hold.
        const RowPart before = segments.Part(band, j - 1);
        const RowPart redone{again.data(), band.FirstWord(begin)};
        const std::size_t top =
            std::min(before.base + segments.words[j - 1].size(), redone.base + again.size());
        std::copy(before.At(redone.base), before.At(top), redone.At(redone.base));
        PassStop stop;
        const std::size_t patience = std::min(end, begin + kPatience * checkpoints_.every);
        Outcome made = SweepSegment(segments, j, redone, begin, patience, true, stop);
        if (made == Outcome::ok && !stop.agreed && patience < end) {
            if (hopeless) {
                stopped = true;
                return Outcome::ok;
            }
            made = SweepSegment(segments, j, redone, patience, end, true, stop);
        }
        if (made != Outcome::ok) {
            return made;
        }
        if (!stop.agreed) {
            segments.words[j].swap(again);
            return Outcome::ok;
        }
        // Below the words of the row where the sweeps agree, the band has left the words.
        std::copy(redone.At(redone.base), redone.At(band.FirstWord(stop.row)),
                  segments.Part(band, j).At(redone.base));
        return Outcome::ok;
    }

    // The words a segment of rows a .. b-1 sweeps, from the lowest of row a, and a stride more
    // for its checkpoints.
    [[nodiscard]] std::size_t PartWords(std::size_t a, std::size_t b) const {
        const BandGeometry& band = *checkpoints_.band;
        return std::min(band.words, band.LastWord(b - 1) + 1 + band.stride) - band.FirstWord(a);
    }

    // Steps a .. b-1 of segment j on `row`, building the masks as it goes; with `settling`,
    // held against the checkpoints the first sweep kept, stopping where they agree. A segment
    // keeps the rows from its first to the one before the next segment's, which that segment
    // keeps. The first sweep of a segment counts its rows as done.
    Outcome SweepSegment(Segments& segments, std::size_t j, RowPart row, std::size_t a,
                         std::size_t b, bool settling, PassStop& stop) {
        RowPass pass = Pattern(row, segments.masks[j], segments.start[j]);
        pass.kept.end_row = segments.start[j + 1];
        pass.kept.compare = settling;
        MatchMasks& masks = segments.masks[j];
        for (std::size_t u0 = a; u0 < b; u0 += checkpoints_.mask_rows) {
            const std::size_t u1 = std::min(b, u0 + checkpoints_.mask_rows);
            if (const Outcome made =
                    BuildBandMasks(masks, *kernel_, S2_, slots_, *checkpoints_.band, u0, u1);
                made != Outcome::ok) {
                return made;
            }
            stop = RunRowPass(pass, u0, u1);
            if (!settling) {
                progress_.Advance(u1 - u0);
            } else if (stop.agreed) {
                return Outcome::ok;
            }
        }
        stop = {b, false};
        return Outcome::ok;
    }

    // Strips of `strip_words` words, or (0) as many whole cache lines as make a strip for
    // each thread but one.
    Outcome ThreadedPass(Workers& workers, unsigned threads, std::size_t strip_words) {
        const BandGeometry& band = *checkpoints_.band;
        if (strip_words == 0) {
            const std::size_t sharing = std::max(2U, threads);
            const std::size_t share = (band.stride + sharing - 2) / (sharing - 1);
            strip_words =
                (std::max(kMinBandStripWords, share) + kLineWords - 1) / kLineWords * kLineWords;
        }
        const std::size_t width = std::min(strip_words, band.words);
        // No more threads than strips the band crosses at once.
        const auto used =
            static_cast<unsigned>(std::min<std::size_t>(threads, band.stride / strip_words + 2));
        StripWavefront wavefront(StripWavefront::Order::strip_by_strip, kBandBatchRows);
        std::vector<MatchMasks> masks;
        Outcome made = Guarded(Outcome::no_memory_checkpoints, [&] {
            masks.resize(used);
            for (MatchMasks& each : masks) {
                each.bits.reserve(slots_.count * width);
            }
        });
        if (made == Outcome::ok) {
            BandStrips::Ranges ranges(band, width);
            made = wavefront.Reserve(ranges.Strips(), ranges);
        }
        if (made != Outcome::ok) {
            return made;
        }
        std::uint64_t units = 0;
        for (std::size_t u0 = 0; u0 < band.n; u0 += kBandBatchRows) {
            const std::size_t u1 = std::min(band.n, u0 + kBandBatchRows);
            units += (u1 - u0) * (band.LastWord(u1 - 1) + 1 - band.FirstWord(u0));
        }
        RowPass pattern = Pattern({row_.data(), 0}, masks[0], 0);
        pattern.steps_at_once = width <= kernel_->most_held_words ? kWordBits : kFusedSteps;
        BandStrips strips(pattern, S2_, width, wavefront, masks);
        progress_.Begin(SearchProgress::Phase::forward_pass, units);
        wavefront.Run(workers, used, strips, progress_);
        return Outcome::ok;
    }

    std::string_view S1_;
    std::string_view S2_;
    SearchProgress& progress_;
    ByteSlots slots_;
    const KernelVariant* kernel_; // the kernel's variant for lines sharing these bytes
    BandCheckpoints checkpoints_;
    std::vector<Word> row_storage_;
    std::span<Word> row_; // the pass's whole row
};

} // namespace

namespace {

// Which bands a search tries: how many threads a band's work may use, whether they share its
// pass, whether a band pays, and how wide the next one is.
struct BandChoices {
    std::size_t n;
    std::size_t m;
    std::size_t words; // a whole row's
    const SearchOptions& options;
    unsigned whole_row_threads;

    [[nodiscard]] bool Chosen() const { return options.band == SearchOptions::Band::chosen; }

    // The threads a band's work may use.
    [[nodiscard]] unsigned ThreadsFor(const BandGeometry& band) const {
        return lcs::ThreadsFor(n * band.stride, options);
    }
    // Its pass is shared from kThreadedBandWords words.
    [[nodiscard]] bool SharesPass(const BandGeometry& band) const {
        return ThreadsFor(band) > 1 &&
               (band.stride >= kThreadedBandWords || options.strip_words != 0);
    }
    // Its walk's recomputation, whose blocks need no hand-over, from kThreadedWalkWords.
    [[nodiscard]] bool SharesWalk(const BandGeometry& band) const {
        return ThreadsFor(band) > 1 && (band.stride >= kThreadedWalkWords || SharesPass(band));
    }
    [[nodiscard]] bool Pays(std::size_t half_width) const {
        const BandGeometry band(n, m, half_width);
        if (!Chosen()) {
            return true;
        }
        if (SharesPass(band)) {
            return kSharedBandCost * band.sweep_words <= words;
        }
        return kPassesPerBand * band.sweep_words * whole_row_threads <= words;
    }
    [[nodiscard]] std::size_t FirstHalfWidth(const ByteCounts& first,
                                             const ByteCounts& second) const {
        if (options.first_band != 0) {
            return options.first_band;
        }
        const std::size_t shorter = std::min(n, m);
        return BandGeometry(n, m,
                            std::max({kFirstHalfWidth, LeastDifference(first, second, shorter),
                                      static_cast<std::size_t>(std::sqrt(double(shorter))) /
                                          kFirstBandRoot}))
            .HalfWidthFillingItsWords();
    }
    // After a band of `half_width` that proved `enough` enough (or, after a pass that
    // stopped, is expected to be), with `spent` words a row swept so far: the next
    // half-width, or 0 to search whole rows instead.
    [[nodiscard]] std::size_t Next(std::size_t half_width, std::size_t enough,
                                   std::size_t spent) const {
        if (!Chosen()) {
            return std::min(enough, 2 * half_width);
        }
        if (Pays(enough)) {
            return enough;
        }
        const std::size_t budget =
            std::max<std::size_t>(1, words / (kDoublingShare * whole_row_threads));
        return spent + BandGeometry(n, m, 2 * half_width).sweep_words <= budget ? 2 * half_width
                                                                                : 0;
    }
};

} // namespace

Outcome SearchInBand(std::string_view S1, std::string_view S2, const ByteCounts& first,
                     const ByteCounts& second, std::string& Key, const SearchOptions& options,
                     unsigned whole_row_threads, SearchProgress& progress, SearchThreads& threads,
                     bool& found) {
    found = false;
    if (options.band == SearchOptions::Band::never) {
        return Outcome::ok;
    }
    const BandChoices choices{S1.size(), S2.size(), WordsFor(S2.size()), options,
                              whole_row_threads};
    BandSearch search(S1, S2, first, second, progress);
    // The threads are started for the first band wide enough to share.
    std::size_t spent = 0; // words a row, summed over the passes
    for (std::size_t half_width = choices.FirstHalfWidth(first, second);
         half_width != 0 && choices.Pays(half_width);) {
        const BandGeometry band(choices.n, choices.m, half_width);
        const unsigned wanted = choices.ThreadsFor(band);
        Workers* crew = nullptr;
        if (const Outcome made = threads.Crew(wanted, crew); made != Outcome::ok) {
            return made;
        }
        const unsigned used = crew != nullptr ? std::min(wanted, crew->count()) : 1U;
        PassEnd end;
        auto T0 = std::chrono::steady_clock::now();
        if (const Outcome made =
                search.Pass(band, crew, used, choices.SharesPass(band), options.strip_words, end);
            made != Outcome::ok) {
            return made;
        }
        if (std::getenv("TIMING"))
            std::fprintf(
                stderr, "pass w=%zu stride=%zu used=%u shared=%d %.3f ms\n", half_width,
                band.stride, used, choices.SharesPass(band),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count() * 1e3);
        spent += (band.sweep_words * end.rows + choices.n - 1) / choices.n; // a stop's share
        if (end.rows < choices.n) {
            const std::size_t heading =
                HeadingFor(choices.n, choices.m, end.rows, end.rows - end.clear, kStopDeviations);
            half_width = choices.Next(half_width, std::max(2 * half_width, heading), spent);
            continue;
        }
        const std::size_t length = end.clear;
        const std::size_t proven = std::min(choices.n, choices.m) - length;
        if (proven <= half_width) {
            found = true;
            auto T1 = std::chrono::steady_clock::now();
            auto r = search.Walk(length, choices.SharesWalk(band) ? crew : nullptr, used, Key);
            if (std::getenv("TIMING"))
                std::fprintf(
                    stderr, "walk %.3f ms\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - T1).count() *
                        1e3);
            return r;
        }
        half_width = choices.Next(half_width, proven, spent);
    }
    return Outcome::ok;
}

} // namespace lcs
