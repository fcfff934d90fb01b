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
#include "base/workers.h"
#include "kernel/kernel.h"
#include "rows/match_masks.h"
#include "rows/row_passes.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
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
// A helper of the walk leaves it a block whose bytes, and so many before them, occur once in
// the other line within the band.
constexpr std::size_t kRunLead = 64;
// Strips are cut at whole cache lines.
static_assert(kMinBandStripWords % kLineWords == 0);

using Signed = std::ptrdiff_t;

// Where the band of half-width w lies in each row: step u (which makes row u + 1 from row u
// with the byte S1[n-1-u], that is row i = n-1-u of D) covers the bits q = m-1-j of the
// cells j - i in [kmin, kmax].
struct Band {
    std::size_t n = 0;
    std::size_t m = 0;
    std::size_t words = 0;
    std::size_t half_width = 0;
    Signed kmin = 0;
    Signed kmax = 0;
    // The most words a sweep of kFusedSteps steps covers, and the words a kept row holds:
    // one more, because the next sweep may start a word higher.
    std::size_t sweep_words = 0;
    std::size_t stride = 0;

    Band(std::size_t n_, std::size_t m_, std::size_t w)
        : n(n_), m(m_), words(WordsFor(m_)), half_width(w) {
        const Signed difference = Signed(m) - Signed(n);
        kmin = std::min<Signed>(0, difference) - Signed(w);
        kmax = std::max<Signed>(0, difference) + Signed(w);
        const std::size_t bits = std::size_t(kmax - kmin) + kFusedSteps;
        sweep_words = std::min(words, bits / kWordBits + 2);
        stride = std::min(words, sweep_words + 1);
    }

    // The widest half-width whose sweeps take no more words than this band's, and no wider
    // than the table.
    [[nodiscard]] std::size_t Filled() const {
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

// The match masks of the words first .. first+span-1 of a row, for the bytes that occur in
// both lines (slot 0, all zero, serves the others).
struct MaskWindow {
    std::size_t first_word = 0;
    std::size_t span = 0;
    std::vector<Word> bits;

    void Build(const KernelVariant& kernel, std::string_view S2,
               const std::array<std::size_t, kAlphabet>& slot, std::size_t slots, std::size_t first,
               std::size_t last) {
        first_word = first;
        span = last - first + 1;
        bits.assign(slots * span, 0);
        SetMaskWords(kernel, S2, slot, slots, first, last, bits.data(), span);
    }
    [[nodiscard]] const Word* For(std::size_t s, std::size_t word) const {
        return bits.data() + s * span + (word - first_word);
    }
};

// What one thread needs to sweep rows: its masks and the masks of the steps of a sweep (up to
// a held sweep's kWordBits), on cache lines of its own (the step masks are written at every
// sweep).
struct alignas(64) Sweeper {
    MaskWindow masks;
    std::array<const Word*, kWordBits> step_masks{};

    // The masks of steps u .. u+steps-1 (step u applies the byte S1[n-1-u]) from word `first`.
    std::span<const Word* const> StepMasks(std::string_view S1,
                                           const std::array<std::size_t, kAlphabet>& slot,
                                           std::size_t u, std::size_t steps, std::size_t first) {
        for (std::size_t s = 0; s < steps; ++s) {
            const auto c = static_cast<unsigned char>(S1[S1.size() - 1 - (u + s)]);
            step_masks[s] = masks.For(slot[c], first);
        }
        return std::span(step_masks).first(steps);
    }
};

// The steps a sweep takes at once: a held row goes a word's rows at a time.
constexpr std::size_t StepsAtOnce(bool held) {
    return held ? kWordBits : kFusedSteps;
}

// One step for each mask over `words` words of a row from `at`, in place, held in registers
// (`held`: at most the kernel's most_held_words words) or fused steps at a time; `carries` is
// empty or holds each step's carry into the lowest word, which it replaces by the one out of the
// highest.
void SweepInPlace(const KernelVariant& kernel, bool held, Word* at, std::size_t words,
                  std::span<const Word* const> masks, std::span<Carry> carries) {
    if (held) {
        kernel.sweep_held(at, words, masks, carries);
        return;
    }
    Carries fused{};
    std::copy(carries.begin(), carries.end(), fused.begin());
    kernel.sweep_keeping_last(at, at, 0, masks, words, fused);
    std::copy(fused.begin(), fused.begin() + static_cast<std::ptrdiff_t>(carries.size()),
              carries.begin());
}

// The forward pass on several threads. A row's words are cut into strips of fixed place; the
// band climbs through them, so a strip has work only for the batches of rows the band crosses
// it in. Within a step a strip needs one carry bit from the strip below, so the strips are
// swept as a wavefront: a strip does a batch of rows once the strip below has done it, and
// stores its carries for the strip above. The threads take the strips in order, each one
// whole, and build its masks as they take it; so a thread waits only for a strip taken
// before its own, and one thread alone does them all in turn. Each strip adds a batch to the
// wavefront's longest chain of hand-overs, so batches are short: paired on 15 processors,
// batches of 128 rows took 0.92-0.96 of the time of 256 over bands of 146 and 192 words, 512
// took 1.0-1.1, 64 no less than 128. That chain runs through every row of one strip after
// another, so where the kernel holds a strip's words in registers (most_held_words) a strip
// takes a word's rows at a time so held, with its carries in and out of each step: over the
// words text of 10^6 bytes (a band of 146 words in strips of 16) its pass took 25-26 ms against
// 30-37, and the whole search 0.88 of the time.
class StripWavefront {
  public:
    static constexpr std::size_t kBatchRows = 128;
    static constexpr std::size_t kCarryWords = kBatchRows / kWordBits;
    static_assert(kBatchRows % kWordBits == 0 && kBatchRows % kFusedSteps == 0,
                  "a batch's carries fill whole words and its steps whole sweeps");

    StripWavefront(const KernelVariant& kernel, const Band& band, std::size_t strip_words,
                   std::size_t every)
        : kernel_(kernel), band_(band), width_(std::min(strip_words, band.words)),
          strips_((band.words + width_ - 1) / width_), batches_((band.n - 1) / kBatchRows + 1),
          every_(every), held_(width_ <= kernel.most_held_words) {}

    // Room for the carries, the strips' states and the masks of `threads` threads; the total
    // of the progress.
    Outcome Reserve(std::size_t mask_slots, std::size_t threads, std::uint64_t& units) {
        return Guarded(Outcome::no_memory_checkpoints, [&] {
            first_.resize(strips_);
            last_.resize(strips_);
            carry_at_.resize(strips_ + 1);
            // The batches a strip has work in: from the first whose highest word reaches
            // it to the last whose lowest word is not above it.
            std::size_t first = 0;
            std::size_t last = 0;
            for (std::size_t s = 0; s < strips_; ++s) {
                while (band_.LastWord(BatchEnd(first) - 1) < s * width_) {
                    ++first;
                }
                while (last + 1 < batches_ && band_.FirstWord((last + 1) * kBatchRows) <= Top(s)) {
                    ++last;
                }
                first_[s] = first;
                last_[s] = last;
                carry_at_[s + 1] = carry_at_[s] + (last - first + 1) * kCarryWords;
            }
            carries_.assign(carry_at_[strips_], 0);
            done_ = std::vector<Done>(strips_);
            // Room for the masks of the widest strip: building them allocates nothing.
            sweepers_ = std::vector<Sweeper>(threads);
            for (Sweeper& sweeper : sweepers_) {
                sweeper.masks.bits.reserve(mask_slots * width_);
            }
            units = 0;
            for (std::size_t b = 0; b < batches_; ++b) {
                const std::size_t low = band_.FirstWord(b * kBatchRows);
                const std::size_t high = band_.LastWord(BatchEnd(b) - 1);
                units += (BatchEnd(b) - b * kBatchRows) * (high - low + 1);
            }
        });
    }

    // The pass over `row` (whole, all ones at first) with the threads of `workers`, as many
    // as Reserve was told; checkpoint k * every receives row k * every from its first word up.
    void Run(Workers& workers, std::string_view S1, std::string_view S2,
             const std::array<std::size_t, kAlphabet>& slot, std::size_t slots, Word* row,
             Word* checkpoints, SearchProgress& progress) {
        std::atomic<std::size_t> next{0}; // the first strip nobody has taken
        auto job = [&](std::size_t task) {
            Sweeper& sweeper = sweepers_[task];
            for (std::size_t strip = next.fetch_add(1, std::memory_order_relaxed); strip < strips_;
                 strip = next.fetch_add(1, std::memory_order_relaxed)) {
                sweeper.masks.Build(kernel_, S2, slot, slots, strip * width_, Top(strip));
                for (std::size_t batch = first_[strip]; batch <= last_[strip]; ++batch) {
                    if (strip > 0) {
                        WaitUntil([&] {
                            return done_[strip - 1].batches.load(std::memory_order_acquire) > batch;
                        });
                    }
                    progress.Advance(SweepBatch(strip, batch, S1, slot, sweeper, row, checkpoints));
                    done_[strip].batches.store(batch + 1, std::memory_order_release);
                }
                done_[strip].batches.store(kFinished, std::memory_order_release);
            }
        };
        workers.Run(sweepers_.size(), job);
    }

  private:
    static constexpr std::size_t kFinished = ~std::size_t{0};

    // The batches a strip has done (kFinished after its last), on a cache line of its own.
    struct alignas(64) Done {
        std::atomic<std::size_t> batches{0};
    };

    [[nodiscard]] std::size_t Top(std::size_t strip) const {
        return std::min(band_.words, (strip + 1) * width_) - 1;
    }
    [[nodiscard]] std::size_t BatchEnd(std::size_t batch) const {
        return std::min(band_.n, (batch + 1) * kBatchRows);
    }

    // One batch of one strip; returns the row words it swept.
    std::size_t SweepBatch(std::size_t strip, std::size_t batch, std::string_view S1,
                           const std::array<std::size_t, kAlphabet>& slot, Sweeper& sweeper,
                           Word* row, Word* checkpoints) {
        const std::size_t bottom = strip * width_;
        const std::size_t top = Top(strip);
        const Word* carries_in =
            strip > 0 && batch <= last_[strip - 1]
                ? carries_.data() + carry_at_[strip - 1] + (batch - first_[strip - 1]) * kCarryWords
                : nullptr;
        std::array<Word, kCarryWords> carries_out{};
        std::size_t swept_words = 0;
        const std::size_t begin = batch * kBatchRows;
        const std::size_t end = BatchEnd(batch);
        std::size_t kept = (begin + every_ - 1) / every_ * every_; // the next checkpoint's row
        for (std::size_t u = begin; u < end;) {
            const std::size_t first = band_.FirstWord(u);
            if (u == kept) {
                kept += every_;
                // This strip's part of the checkpoint, which is all ones elsewhere.
                const std::size_t from = std::max(first, bottom);
                const std::size_t to = std::min(top + 1, first + band_.stride);
                if (from < to) {
                    std::copy(row + from, row + to,
                              checkpoints + u / every_ * band_.stride + (from - first));
                }
            }
            // Every strip groups the steps alike, so that each step sweeps one run of words.
            const std::size_t steps = std::min({StepsAtOnce(held_), end - u, kept - u});
            const std::size_t low = std::max(first, bottom);
            const std::size_t high = std::min(band_.LastWord(u + steps - 1), top);
            if (low <= high) {
                std::array<Carry, kWordBits> carries{};
                if (first < bottom && carries_in != nullptr) {
                    for (std::size_t s = 0; s < steps; ++s) {
                        const std::size_t r = u + s - begin;
                        carries[s] =
                            static_cast<Carry>((carries_in[r / kWordBits] >> (r % kWordBits)) & 1U);
                    }
                }
                SweepInPlace(kernel_, held_, row + low, high - low + 1,
                             sweeper.StepMasks(S1, slot, u, steps, low),
                             std::span(carries).first(steps));
                for (std::size_t s = 0; s < steps; ++s) {
                    const std::size_t r = u + s - begin;
                    carries_out[r / kWordBits] |= static_cast<Word>(carries[s]) << (r % kWordBits);
                }
                swept_words += steps * (high - low + 1);
            }
            u += steps;
        }
        std::copy(carries_out.begin(), carries_out.end(),
                  carries_.data() + carry_at_[strip] + (batch - first_[strip]) * kCarryWords);
        return swept_words;
    }

    const KernelVariant& kernel_;
    const Band& band_;
    std::size_t width_;
    std::size_t strips_;
    std::size_t batches_;
    std::size_t every_;
    bool held_; // a strip's words are held in registers through a word's rows at a time
    std::vector<std::size_t> first_; // a strip's first and last batch with work
    std::vector<std::size_t> last_;
    std::vector<std::size_t> carry_at_; // strip s's carries out from carry_at_[s]
    std::vector<Word> carries_;
    std::vector<Done> done_;
    std::vector<Sweeper> sweepers_; // one for each thread
};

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
bool FarTooNarrow(const Band& band, const PassEnd& end) {
    return HeadingFor(band.n, band.m, end.rows, end.rows - end.clear, 0) >
           kStopDeficits * band.half_width;
}

class BandSearch {
  public:
    // The masks have a slot for each byte that occurs in both lines.
    BandSearch(std::string_view S1, std::string_view S2, const ByteCounts& first,
               const ByteCounts& second, SearchProgress& progress)
        : S1_(S1), S2_(S2), progress_(progress) {
        for (std::size_t c = 0; c < kAlphabet; ++c) {
            if (first[c] != 0 && second[c] != 0) {
                slot_[c] = slots_++;
            }
        }
        kernel_ = &ChosenKernel(slots_ - 1);
    }

    // One pass over the rows in `band`, on the threads of `workers` if given, sharing each
    // row's words in strips of `strip_words` words (0: its own choice) if `shared`, else in
    // segments of the rows: keeps its checkpoints and returns how far it went. On one thread it
    // stops early once its rows show the band far too narrow.
    Outcome Pass(const Band& band, Workers* workers, bool shared, std::size_t strip_words,
                 PassEnd& end) {
        band_ = &band;
        const std::size_t n = S1_.size();
        every_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(double(n))));
        mask_rows_ = std::max(kMaskRows, kWordBits * band.sweep_words);
        Outcome made = Guarded(Outcome::no_memory_checkpoints, [&] {
            checkpoints_.assign(((n - 1) / every_ + 1) * band.stride, ~Word{0});
            row_ = LineAlignedRow(row_storage_, band.words, ~Word{0});
        });
        end = {n, 0};
        const std::size_t segments =
            workers == nullptr ? 1 : std::min<std::size_t>(workers->count(), n / kSegmentRows);
        if (made == Outcome::ok) {
            made = workers != nullptr && shared ? ThreadedPass(*workers, strip_words)
                   : segments > 1               ? SegmentedPass(*workers, segments, end)
                                                : SerialPass(end);
        }
        if (made == Outcome::ok && end.rows == n) {
            end.clear = ClearBitsBelow(row_, band.m);
        }
        return made;
    }

    // The walk of search.cpp over the rows of the last pass, its band holding every longest
    // chain: appends `length` bytes to Key. With `workers`, the others recompute the blocks
    // of rows ahead of the walk.
    Outcome Walk(std::size_t length, Workers* workers, std::string& Key) {
        const std::size_t n = S1_.size();
        const std::size_t slots = workers != nullptr ? workers->count() : 1;
        Outcome made = Guarded(Outcome::no_memory_block_rows, [&] {
            row_storage_ = {};
            row_ = {};
            ring_ = std::make_unique<BlockRing>(slots, every_, band_->stride, (n - 1) / every_ + 1);
            sweepers_ = std::vector<Sweeper>(workers != nullptr ? workers->count() : 1);
            for (Sweeper& sweeper : sweepers_) {
                sweeper.masks.bits.reserve(slots_ *
                                           (band_->sweep_words + mask_rows_ / kWordBits + 2));
            }
        });
        if (made != Outcome::ok) {
            return made;
        }
        progress_.Begin(SearchProgress::Phase::assembling, n);
        BlockRing& ring = *ring_;
        // Which blocks the helpers leave to the walk, decided by all the threads.
        std::vector<unsigned char> left(ring.blocks);
        if (workers != nullptr) {
            auto decide = [&](std::size_t k) { left[k] = RunLikelyThrough(k) ? 1 : 0; };
            workers->Run(ring.blocks, decide);
        }
        ring.HandOut(left);
        auto job = [&](std::size_t task) {
            if (task == 0) {
                made = WalkRows(length, Key);
                ring_->stop.store(true, std::memory_order_release);
            } else {
                RecomputeAhead(sweepers_[task]);
            }
        };
        if (workers != nullptr) {
            workers->Run(workers->count(), job);
        } else {
            job(0);
        }
        progress_.Advance(n - reported_);
        return made;
    }

  private:
    // The blocks of rows the walk reads, in the walk's order (block k starts at row
    // last_first - k * every). The helpers take them in order. Each block they compute has its
    // slot, the next of `slots` in turn; a block left to the walk, or one the walk takes first,
    // goes to a slot of the walk's own, so that the blocks left cost the helpers no room.
    struct BlockRing {
        static constexpr std::size_t kWalks = ~std::size_t{0}; // slot_of: the walk computes it

        std::size_t slots;
        std::size_t rows;
        std::size_t stride;
        std::size_t blocks;
        // Slot s, row r at (s * rows + r) * stride; slot `slots` is the walk's. Every row is
        // written whole before it is read, so the words are not cleared: the helpers touch
        // their pages first, in parallel. (A buffer left uncleared has no container of its own.)
        // NOLINTNEXTLINE(modernize-avoid-c-arrays)
        std::unique_ptr<Word[]> words;
        std::vector<std::size_t> bases; // slot s, row r at s * rows + r
        // Each block's slot, and the block before it in that slot, plus one (or 0).
        std::vector<std::size_t> slot_of;
        std::vector<std::size_t> after;
        std::vector<std::atomic<std::size_t>> holds; // block + 1 that a slot holds, or 0
        std::vector<std::atomic<bool>> busy;         // a thread is writing the slot
        std::atomic<std::size_t> next{0};            // the first block nobody has taken
        std::atomic<std::size_t> walk_at{0};         // the block the walk reads
        std::atomic<bool> stop{false};

        BlockRing(std::size_t slots_, std::size_t rows_, std::size_t stride_, std::size_t blocks_)
            : slots(slots_), rows(rows_), stride(stride_), blocks(blocks_),
              // NOLINTNEXTLINE(modernize-avoid-c-arrays)
              words(std::make_unique_for_overwrite<Word[]>((slots_ + 1) * rows_ * stride_)),
              bases((slots_ + 1) * rows_), slot_of(blocks_), after(blocks_), holds(slots_),
              busy(slots_) {}

        [[nodiscard]] Word* Rows(std::size_t slot) const {
            return words.get() + slot * rows * stride;
        }
        [[nodiscard]] std::size_t* Bases(std::size_t slot) { return bases.data() + slot * rows; }

        // Hands the slots out in order to the blocks not `left` to the walk.
        void HandOut(const std::vector<unsigned char>& left) {
            std::vector<std::size_t> last_in(slots); // the last block handed to a slot, plus one
            std::size_t handed = 0;
            for (std::size_t k = 0; k < blocks; ++k) {
                if (left[k] != 0) {
                    slot_of[k] = kWalks;
                    continue;
                }
                slot_of[k] = handed++ % slots;
                after[k] = std::exchange(last_in[slot_of[k]], k + 1);
            }
        }

        // Takes block k's slot for writing, once nobody writes it, if block k is still wanted
        // there: false if the walk is past it (a helper held up since it took the block), if
        // the slot holds a later block, or if the walk has stopped.
        bool Acquire(std::size_t k, std::size_t slot) {
            std::atomic<bool>& flag = busy[slot];
            bool taken = false;
            WaitUntil([&] {
                bool free = false;
                taken = flag.compare_exchange_weak(free, true, std::memory_order_acq_rel);
                return taken || stop.load(std::memory_order_acquire);
            });
            if (taken && (k < walk_at.load(std::memory_order_acquire) ||
                          holds[slot].load(std::memory_order_acquire) > k)) {
                flag.store(false, std::memory_order_release);
                return false;
            }
            return taken;
        }
        // Marks block k written and its slot free.
        void Release(std::size_t k, std::size_t slot) {
            holds[slot].store(k + 1, std::memory_order_release);
            busy[slot].store(false, std::memory_order_release);
        }
    };

    Outcome BuildMasks(Sweeper& sweeper, std::size_t u0, std::size_t u1) {
        return Guarded(Outcome::no_memory_masks, [&] {
            sweeper.masks.Build(*kernel_, S2_, slot_, slots_, band_->FirstWord(u0),
                                band_->LastWord(u1 - 1));
        });
    }

    // Stops after a block of rows, once it has swept n / kStopShare of them, if it is heading
    // for kStopDeficits times the band's half-width; then `end` holds the rows swept and the
    // clear bits of the row, counted over the words below the band once as they are left
    // (never to change again) and over the band's words at each block.
    Outcome SerialPass(PassEnd& end) {
        const Band& band = *band_;
        const std::size_t n = S1_.size();
        Sweeper sweeper;
        std::size_t words_left = 0; // the words below the band, and their clear bits
        std::size_t clear_left = 0;
        progress_.Begin(SearchProgress::Phase::forward_pass, n);
        for (std::size_t u0 = 0; u0 < n; u0 += mask_rows_) {
            const std::size_t u1 = std::min(n, u0 + mask_rows_);
            if (const Outcome made = BuildMasks(sweeper, u0, u1); made != Outcome::ok) {
                return made;
            }
            SweepRows(sweeper, {row_, 0}, u0, u1, false);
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

    // The words of a row from `base` on: the whole row (base 0), or those a segment of the rows
    // sweeps.
    struct RowPart {
        std::span<Word> words;
        std::size_t base = 0;
        [[nodiscard]] Word* At(std::size_t word) const { return words.data() + (word - base); }
    };

    // Steps u0 .. u1-1 over `row`, their masks built, keeping the checkpoints among them. A
    // band of at most the kernel's most_held_words words goes up to a word's rows at a time over
    // the words that all of them cover, held in registers: those words are never more than the
    // stride (the band's words widen by one over 64 rows), and the lowest and highest word a
    // step sweeps still never fall from one step to the next. With `settling`, the rows are
    // another sweep's again: at the first checkpoint row whose words are those kept there it
    // stops and returns that row, from which that sweep's rows are these; otherwise it returns u1.
    std::size_t SweepRows(Sweeper& sweeper, const RowPart& row, std::size_t u0, std::size_t u1,
                          bool settling) {
        const Band& band = *band_;
        const bool held = band.stride <= kernel_->most_held_words;
        std::size_t kept = (u0 + every_ - 1) / every_ * every_; // the next checkpoint's row
        for (std::size_t u = u0; u < u1;) {
            if (u == kept) {
                if (settling && IsKept(row, u)) {
                    return u;
                }
                KeepCheckpoint(row, u);
                kept += every_;
            }
            const std::size_t first = band.FirstWord(u);
            const std::size_t end = std::min({u1, kept, u + StepsAtOnce(held)});
            const std::size_t words = band.LastWord(end - 1) - first + 1;
            assert(!held || words <= band.stride);
            SweepInPlace(*kernel_, held, row.At(first), words,
                         sweeper.StepMasks(S1_, slot_, u, end - u, first), {});
            u = end;
        }
        return u1;
    }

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
        const Band& band = *band_;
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
                            segments.sweepers.resize(count);
                            segments.outcomes.assign(count, Outcome::ok);
                        });
            made != Outcome::ok) {
            return made;
        }
        progress_.Begin(SearchProgress::Phase::forward_pass, n);
        auto sweep = [&](std::size_t j) {
            std::size_t reached = 0;
            segments.outcomes[j] =
                SweepSegment(segments.sweepers[j], segments.Part(band, j), segments.start[j],
                             segments.start[j + 1], false, reached);
        };
        workers.Run(count, sweep);
        // The first segment began where the pass does: if its rows show the pass heading far
        // past the band's half-width, the pass stops at the first segment whose rows are slow to
        // agree (as over lines far from equal), as one on one thread does.
        PassEnd first_end{segments.start[1], 0};
        if (segments.outcomes[0] == Outcome::ok) {
            const RowPart first = segments.Part(band, 0);
            first_end.clear =
                ClearBitsBelow(row_, first.base * kWordBits) +
                ClearBitsBelow(first.words, band.TopBit(first_end.rows) - first.base * kWordBits);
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

    // The segments of a pass: where each starts (and the last ends), its words, its sweeper
    // and how its first sweep went.
    struct Segments {
        std::vector<std::size_t> start;
        std::vector<std::vector<Word>> words;
        std::vector<Sweeper> sweepers;
        std::vector<Outcome> outcomes;

        [[nodiscard]] RowPart Part(const Band& band, std::size_t j) {
            return RowPart{words[j], band.FirstWord(start[j])};
        }
    };

    // Sweeps segment j again from the row the one before ends with, until its rows are those of
    // its first sweep, and makes its words right. Over a `hopeless` band it gives up (`stopped`)
    // if they are not so after kPatience checkpoints.
    Outcome Settle(Segments& segments, std::size_t j, bool hopeless, bool& stopped) {
        const Band& band = *band_;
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
        const RowPart redone{again, band.FirstWord(begin)};
        const std::size_t top =
            std::min(before.base + before.words.size(), redone.base + again.size());
        std::copy(before.At(redone.base), before.At(top), redone.At(redone.base));
        std::size_t settled = 0;
        const std::size_t patience = std::min(end, begin + kPatience * every_);
        Outcome made = SweepSegment(segments.sweepers[j], redone, begin, patience, true, settled);
        if (made == Outcome::ok && settled == patience && patience < end) {
            if (hopeless) {
                stopped = true;
                return Outcome::ok;
            }
            made = SweepSegment(segments.sweepers[j], redone, patience, end, true, settled);
        }
        if (made != Outcome::ok) {
            return made;
        }
        if (settled == end) {
            segments.words[j].swap(again);
            return Outcome::ok;
        }
        // Below the words of the row where the sweeps agree, the band has left the words.
        std::copy(redone.At(redone.base), redone.At(band.FirstWord(settled)),
                  segments.Part(band, j).At(redone.base));
        return Outcome::ok;
    }

    // The words a segment of rows a .. b-1 sweeps, from the lowest of row a, and a stride more
    // for its checkpoints.
    [[nodiscard]] std::size_t PartWords(std::size_t a, std::size_t b) const {
        return std::min(band_->words, band_->LastWord(b - 1) + 1 + band_->stride) -
               band_->FirstWord(a);
    }

    // Rows a .. b-1 on `row`, building the masks as it goes; `reached` receives where it
    // stopped (SweepRows). The first sweep of a segment counts its rows as done.
    Outcome SweepSegment(Sweeper& sweeper, const RowPart& row, std::size_t a, std::size_t b,
                         bool settling, std::size_t& reached) {
        for (std::size_t u0 = a; u0 < b; u0 += mask_rows_) {
            const std::size_t u1 = std::min(b, u0 + mask_rows_);
            if (const Outcome made = BuildMasks(sweeper, u0, u1); made != Outcome::ok) {
                return made;
            }
            reached = SweepRows(sweeper, row, u0, u1, settling);
            if (!settling) {
                progress_.Advance(u1 - u0);
            } else if (reached < u1) {
                return Outcome::ok;
            }
        }
        reached = b;
        return Outcome::ok;
    }

    // Strips of `strip_words` words, or (0) as many whole cache lines as make a strip for
    // each thread but one.
    Outcome ThreadedPass(Workers& workers, std::size_t strip_words) {
        if (strip_words == 0) {
            const std::size_t threads = std::max(2U, workers.count());
            const std::size_t share = (band_->stride + threads - 2) / (threads - 1);
            strip_words =
                (std::max(kMinBandStripWords, share) + kLineWords - 1) / kLineWords * kLineWords;
        }
        StripWavefront wavefront(*kernel_, *band_, strip_words, every_);
        // No more threads than strips the band crosses at once.
        const std::size_t threads =
            std::min<std::size_t>(workers.count(), band_->stride / strip_words + 2);
        std::uint64_t units = 0;
        if (const Outcome made = wavefront.Reserve(slots_, threads, units); made != Outcome::ok) {
            return made;
        }
        progress_.Begin(SearchProgress::Phase::forward_pass, units);
        wavefront.Run(workers, S1_, S2_, slot_, slots_, row_.data(), checkpoints_.data(),
                      progress_);
        return Outcome::ok;
    }

    // Row u, from the lowest word its next step sweeps: the words above those swept so far are
    // all ones in the whole row, and are kept as such.
    void KeepCheckpoint(const RowPart& row, std::size_t u) {
        const std::span<const Word> words = CheckpointWords(row, u);
        std::copy(words.begin(), words.end(), checkpoints_.data() + u / every_ * band_->stride);
    }
    // Whether row u is the one kept for it.
    [[nodiscard]] bool IsKept(const RowPart& row, std::size_t u) const {
        const std::span<const Word> words = CheckpointWords(row, u);
        return std::equal(words.begin(), words.end(),
                          checkpoints_.data() + u / every_ * band_->stride);
    }
    // The words of row u that its checkpoint holds.
    [[nodiscard]] std::span<const Word> CheckpointWords(const RowPart& row, std::size_t u) const {
        const std::size_t first = band_->FirstWord(u);
        return {row.At(first), std::min(band_->stride, band_->words - first)};
    }

    // Rows t0 .. t0 + every_ - 1 (those below n) from the checkpoint of t0. Row t0 + k goes to
    // rows + k * stride and holds the words from bases[k] up; those above what its sweep
    // covered are all ones.
    Outcome Recompute(std::size_t t0, Word* rows, std::size_t* bases, Sweeper& sweeper) {
        const std::size_t n = S1_.size();
        const std::size_t stride = band_->stride;
        const std::size_t end = std::min(n, t0 + every_);
        std::copy_n(checkpoints_.data() + t0 / every_ * stride, stride, rows);
        bases[0] = band_->FirstWord(t0);
        for (std::size_t u0 = t0; u0 + 1 < end;) {
            const std::size_t u1 = std::min(end - 1, (u0 / mask_rows_ + 1) * mask_rows_);
            if (const Outcome made = BuildMasks(sweeper, u0, u1); made != Outcome::ok) {
                return made;
            }
            for (std::size_t u = u0; u < u1;) {
                const std::size_t steps = std::min(kFusedSteps, u1 - u);
                const std::size_t first = band_->FirstWord(u);
                const std::size_t swept = band_->LastWord(u + steps - 1) - first + 1;
                const std::size_t from = u - t0;
                Word* const to = rows + (from + 1) * stride;
                Carries carries{};
                kernel_->sweep_keeping_each(rows + from * stride + (first - bases[from]), to,
                                            stride, sweeper.StepMasks(S1_, slot_, u, steps, first),
                                            swept, carries);
                for (std::size_t s = 0; s < steps; ++s) {
                    bases[from + 1 + s] = first;
                    std::fill(to + s * stride + swept, to + (s + 1) * stride, ~Word{0});
                }
                u += steps;
            }
            u0 = u1;
        }
        return Outcome::ok;
    }

    [[nodiscard]] std::size_t BlockFirstRow(std::size_t k) const {
        return ((S1_.size() - 1) / every_ - k) * every_;
    }

    // Whether the walk is likely to cross block k on one run of agreeing bytes, reading none of
    // its rows: the block's bytes of S1, and kRunLead bytes before them, occur in S2 once within
    // the band's diagonals, found by the kRunLead bytes at their start. Over near-equal lines
    // most blocks hold no difference; a block the walk reads after all it computes itself.
    // Paired on 15 processors, the words text of 10^6 bytes: the walk took 11-13 ms against
    // 17-19 (it read 391 of 998 blocks), the whole search 0.90 of the time; lines with 1,000
    // edits, whose blocks mostly hold one, 0.98. (Decided before the walk by all the threads:
    // decided by each helper as it takes the next block, the decisions ran one after another.)
    [[nodiscard]] bool RunLikelyThrough(std::size_t k) const {
        const std::size_t n = S1_.size();
        const std::size_t m = S2_.size();
        const std::size_t t0 = BlockFirstRow(k);
        const std::size_t last = n - 1 - t0; // the block's rows test the bytes S1[first..last]
        const std::size_t first = n - std::min(n, t0 + every_);
        const std::size_t from = first - std::min(first, kRunLead);
        const std::size_t bytes = last + 1 - from;
        if (bytes < 2 * kRunLead) {
            return false;
        }
        const std::string_view lead = S1_.substr(from, kRunLead);
        const auto low =
            static_cast<std::size_t>(std::clamp<Signed>(Signed(from) + band_->kmin, 0, Signed(m)));
        const auto high = static_cast<std::size_t>(
            std::clamp<Signed>(Signed(last) + band_->kmax + 1, 0, Signed(m)));
        if (high < low + bytes) {
            return false;
        }
        const std::string_view window = S2_.substr(low, high - low);
        const std::size_t at = window.find(lead);
        return at != std::string_view::npos &&
               window.find(lead, at + 1) == std::string_view::npos &&
               window.substr(at, bytes) == S1_.substr(from, bytes);
    }

    // The other threads' work during the walk: the blocks after the one the walk reads, as
    // many as the ring holds. A block the walk has gone past is skipped, and one it is likely
    // to cross without reading is left to it.
    void RecomputeAhead(Sweeper& sweeper) {
        BlockRing& ring = *ring_;
        for (;;) {
            std::size_t k = ring.next.load(std::memory_order_acquire);
            do {
                if (k >= ring.blocks || ring.stop.load(std::memory_order_acquire)) {
                    return;
                }
            } while (!ring.next.compare_exchange_weak(k, k + 1, std::memory_order_acq_rel));
            const std::size_t slot = ring.slot_of[k];
            if (slot == BlockRing::kWalks) {
                continue;
            }
            // The slot is free once the walk reads a later block than its last one.
            WaitUntil([&] {
                return ring.walk_at.load(std::memory_order_acquire) >= ring.after[k] ||
                       ring.stop.load(std::memory_order_acquire);
            });
            if (ring.stop.load(std::memory_order_acquire) || !ring.Acquire(k, slot)) {
                continue;
            }
            // The masks' room was reserved: building them allocates nothing, and cannot fail.
            [[maybe_unused]] const Outcome made =
                Recompute(BlockFirstRow(k), ring.Rows(slot), ring.Bases(slot), sweeper);
            assert(made == Outcome::ok);
            ring.Release(k, slot);
        }
    }

    // Makes block k's rows readable; returns them through rows and bases.
    Outcome EnterBlock(std::size_t k, const Word*& rows, const std::size_t*& bases) {
        BlockRing& ring = *ring_;
        ring.walk_at.store(k, std::memory_order_release);
        // The walk computes the blocks left to it and those nobody has taken yet (taking
        // every block before them too); a helper computes every other, unless the walk has
        // gone past it or stopped.
        bool taken = ring.slot_of[k] == BlockRing::kWalks;
        for (std::size_t next = ring.next.load(std::memory_order_acquire); !taken && next <= k;) {
            taken = ring.next.compare_exchange_weak(next, k + 1, std::memory_order_acq_rel);
        }
        if (taken) {
            rows = ring.Rows(ring.slots);
            bases = ring.Bases(ring.slots);
            return Recompute(BlockFirstRow(k), ring.Rows(ring.slots), ring.Bases(ring.slots),
                             sweepers_[0]);
        }
        const std::size_t slot = ring.slot_of[k];
        WaitUntil([&] { return ring.holds[slot].load(std::memory_order_acquire) == k + 1; });
        rows = ring.Rows(slot);
        bases = ring.Bases(slot);
        return Outcome::ok;
    }

    Outcome WalkRows(std::size_t length, std::string& Key) {
        const std::size_t n = S1_.size();
        const std::size_t m = S2_.size();
        std::size_t i = 0;
        std::size_t after = std::string_view::npos;
        for (std::size_t need = length; need > 0 && i < n;) {
            // Where the lines agree from the next place of S2 on, each row takes that place
            // (its test spans one column), and the run keeps to its diagonal of the band.
            const std::size_t from = after == std::string_view::npos ? 0 : after + 1;
            if (from < m && S1_[i] == S2_[from] && from <= band_->LastColumn(i)) {
                const std::size_t run =
                    AgreeingRun(S1_.substr(i), S2_.substr(from), std::min(need, m - from));
                Key.append(S1_.substr(i, run));
                i += run;
                after = from + run - 1;
                need -= run;
                continue;
            }
            if (const Outcome made = NextKey(i, after, need); made != Outcome::ok) {
                return made;
            }
            if (i < n) {
                Key.push_back(S1_[i]);
                ++i;
                --need;
            }
        }
        return Outcome::ok;
    }

    // How many bytes a and b agree in from their starts, up to `most`, 8 at a time.
    static std::size_t AgreeingRun(std::string_view a, std::string_view b, std::size_t most) {
        most = std::min({most, a.size(), b.size()});
        std::size_t run = 0;
        for (; run + sizeof(Word) <= most; run += sizeof(Word)) {
            Word x = 0;
            Word y = 0;
            std::memcpy(&x, a.data() + run, sizeof x);
            std::memcpy(&y, b.data() + run, sizeof y);
            if (x != y) {
                return run + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
            }
        }
        while (run < most && a[run] == b[run]) {
            ++run;
        }
        return run;
    }

    // As in search.cpp, with the next match looked for only up to the band's last diagonal.
    Outcome NextKey(std::size_t& i, std::size_t& after, std::size_t need) {
        const std::size_t n = S1_.size();
        for (; i < n; ++i) {
            const std::size_t from = after == std::string_view::npos ? 0 : after + 1;
            const std::size_t last = band_->LastColumn(i);
            if (from > last) {
                continue;
            }
            // Near-equal lines mostly match at once: memchr only past the first place.
            std::size_t j = from;
            if (S2_[from] != S1_[i]) {
                const void* found = std::memchr(S2_.data() + from, S1_[i], last - from + 1);
                if (found == nullptr) {
                    continue;
                }
                j = static_cast<std::size_t>(static_cast<const char*>(found) - S2_.data());
            }
            // A test over the one column after+1 always passes: no row is needed.
            bool carries_on = need == 1 || j == from;
            if (!carries_on) {
                if (const Outcome made = CarriesOn(i, j, after, carries_on); made != Outcome::ok) {
                    return made;
                }
            }
            if (carries_on) {
                after = j;
                return Outcome::ok;
            }
        }
        return Outcome::ok; // no row left: the length found by the pass rules it out
    }

    // Whether row t = n-1-i gains at most once over the bits m-1-j .. m-2-after.
    Outcome CarriesOn(std::size_t i, std::size_t j, std::size_t after, bool& carries_on) {
        const std::size_t n = S1_.size();
        const std::size_t m = S2_.size();
        const std::size_t t = n - 1 - i;
        // The walk goes down the rows: a block is left only for one below it.
        if (t < block_first_) {
            block_first_ = t / every_ * every_;
            progress_.Advance(i - reported_);
            reported_ = i;
            if (const Outcome made =
                    EnterBlock((n - 1) / every_ - t / every_, block_rows_, block_bases_);
                made != Outcome::ok) {
                return made;
            }
        }
        const std::size_t r = t - block_first_;
        const std::size_t base = block_bases_[r];
        const std::size_t low = m - 1 - j;
        // Above the words the row holds, it is all ones.
        const std::size_t high = std::min(after == std::string_view::npos ? m : m - 1 - after,
                                          (base + band_->stride) * kWordBits);
        carries_on = low >= high || CountWindow(block_rows_ + r * band_->stride, base, low, high) ==
                                        Window::at_most_one_clear;
        return Outcome::ok;
    }

    std::string_view S1_;
    std::string_view S2_;
    SearchProgress& progress_;
    std::array<std::size_t, kAlphabet> slot_{};
    std::size_t slots_ = 1;
    const KernelVariant* kernel_ = nullptr; // the kernel's variant for lines sharing these bytes
    const Band* band_ = nullptr;
    std::size_t every_ = 1;     // rows between checkpoints, and rows of a block
    std::size_t mask_rows_ = 1; // rows the masks are built for at a time
    std::vector<Word> row_storage_;
    std::span<Word> row_;           // the pass's whole row
    std::vector<Word> checkpoints_; // row k * every_ at k * stride
    std::unique_ptr<BlockRing> ring_;
    std::vector<Sweeper> sweepers_;    // one for each thread of the walk
    const Word* block_rows_ = nullptr; // the block the walk reads, from row block_first_
    const std::size_t* block_bases_ = nullptr;
    std::size_t block_first_ = std::string_view::npos;
    std::size_t reported_ = 0; // rows of S1 counted as assembled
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
    [[nodiscard]] std::size_t ThreadsFor(const Band& band) const {
        return options.threads != 0              ? options.threads
               : n * band.stride < kThreadedWork ? 1
                                                 : AvailableProcessors();
    }
    // Its pass is shared from kThreadedBandWords words.
    [[nodiscard]] bool SharesPass(const Band& band) const {
        return ThreadsFor(band) > 1 &&
               (band.stride >= kThreadedBandWords || options.strip_words != 0);
    }
    // Its walk's recomputation, whose blocks need no hand-over, from kThreadedWalkWords.
    [[nodiscard]] bool SharesWalk(const Band& band) const {
        return ThreadsFor(band) > 1 && (band.stride >= kThreadedWalkWords || SharesPass(band));
    }
    [[nodiscard]] bool Pays(std::size_t half_width) const {
        const Band band(n, m, half_width);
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
        return Band(n, m,
                    std::max(
                        {kFirstHalfWidth, LeastDifference(first, second, shorter),
                         static_cast<std::size_t>(std::sqrt(double(shorter))) / kFirstBandRoot}))
            .Filled();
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
        return spent + Band(n, m, 2 * half_width).sweep_words <= budget ? 2 * half_width : 0;
    }
};

} // namespace

Outcome SearchInBand(std::string_view S1, std::string_view S2, const ByteCounts& first,
                     const ByteCounts& second, std::string& Key, const SearchOptions& options,
                     unsigned whole_row_threads, SearchProgress& progress,
                     std::unique_ptr<Workers>& workers, bool& found) {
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
        const Band band(choices.n, choices.m, half_width);
        const bool shared = choices.SharesPass(band);
        const bool threaded = choices.ThreadsFor(band) > 1;
        const bool threaded_walk = choices.SharesWalk(band);
        if (threaded && workers == nullptr) {
            if (const Outcome made =
                    Guarded(Outcome::no_memory_checkpoints,
                            [&] { workers = std::make_unique<Workers>(choices.ThreadsFor(band)); });
                made != Outcome::ok) {
                return made;
            }
        }
        PassEnd end;
        if (const Outcome made = search.Pass(band, threaded ? workers.get() : nullptr, shared,
                                             options.strip_words, end);
            made != Outcome::ok) {
            return made;
        }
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
            return search.Walk(length, threaded_walk ? workers.get() : nullptr, Key);
        }
        half_width = choices.Next(half_width, proven, spent);
    }
    return Outcome::ok;
}

} // namespace lcs
