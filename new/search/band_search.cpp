// The search inside a band of diagonals: the band widens from its first width until a pass
// proves that it holds every longest chain, or until whole rows would cost less; then the walk
// reads the band's rows. Why the band's Key is the Key of whole rows, and why a pass proves its
// band, is told in docs/new-design.md; the pass in band_pass.h, the walk's rows in
// band_blocks.h.

#include "search/band_search.h"

#include "base/guarded.h"
#include "kernel/kernel.h"
#include "rows/band_geometry.h"
#include "rows/match_masks.h"
#include "search/band_blocks.h"
#include "search/band_pass.h"
#include "search/greedy_walk.h"
#include "search/search_threads.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string_view>

namespace lcs {

namespace {

// The first band is this wide at least, and then as wide as the words its rows take anyway
// (two words of diagonals between two lines of one length, a half-width of 29). Longer lines
// start wider, at a half-width of the square root of their length over kFirstBandRoot, so
// that lines of 10^8 bytes that differ in a hundred places (half-width 93) take one pass, not
// two, while lines of 10^6 bytes keep the narrowest band.
constexpr std::size_t kFirstHalfWidth = 16;
constexpr std::size_t kFirstBandRoot = 128;
// A band pays while this many times its words are fewer than a row's. Its pass and the walk's
// recomputation cost about twice its words a row, against a row's words for whole rows, on one
// thread; on 15, where whole rows share out better, lines of 10^6 bytes with 30,000 edits (a
// band of 628 words of 15,625) took 0.33 of the time of whole rows, a cost of about 8 times the
// band's words. The one figure between them, whatever the threads, keeps the course of the
// search the same on any number of them and within twice the best on one and on many.
constexpr std::size_t kBandCost = 4;
// Widening by doubling, when the last pass proved nothing useful, stops once the passes would
// have cost more than this share of one whole-row search.
constexpr std::size_t kDoublingShare = 256;
// The next band's width after a pass that stopped allows for this many standard deviations of
// chance in where the differences fall.
constexpr double kStopDeviations = 2;
// The threads share a band's pass from this many words a row (narrower bands are shared in
// segments of the rows), and its walk's recomputation from this many.
constexpr std::size_t kThreadedBandWords = 32;
constexpr std::size_t kThreadedWalkWords = 8;

// A lower bound on e: a chain holds no more of a byte than either line does.
std::size_t LeastDifference(const ByteCounts& first, const ByteCounts& second,
                            std::size_t shorter) {
    std::size_t common = 0;
    for (std::size_t c = 0; c < kAlphabet; ++c) {
        common += std::min(first[c], second[c]);
    }
    return shorter - common;
}

// Which bands a search tries, whether a band pays and how wide the next one is, all the same
// whatever the threads; and how many threads a band's work may use, and whether they share its
// pass's words or its rows.
struct BandChoices {
    std::size_t n;
    std::size_t m;
    std::size_t words; // a whole row's
    const SearchOptions& options;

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
        return kBandCost * band.sweep_words <= words;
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
        const std::size_t budget = std::max<std::size_t>(1, words / kDoublingShare);
        return spent + BandGeometry(n, m, 2 * half_width).sweep_words <= budget ? 2 * half_width
                                                                                : 0;
    }
};

// The walk over the rows of the band's last pass, which found the length `length` and so
// proved that `band`, within the pass's, holds every longest chain: appends `length` bytes to
// Key. With `workers`, `threads` - 1 of them recompute the blocks of rows ahead of the walk.
Outcome WalkBand(std::string_view S1, std::string_view S2, const ByteSlots& slots,
                 const KernelVariant& kernel, BandCheckpoints& checkpoints,
                 const BandGeometry& band, std::size_t length, Workers* workers, unsigned threads,
                 std::string& Key, SearchProgress& progress) {
    // Helpers only where their room can be had: without them the walk recomputes every block
    // itself, and finds the same Key.
    std::unique_ptr<BandBlocks> blocks;
    const auto make = [&](unsigned helpers) {
        blocks.reset();
        const Outcome made = Guarded(Outcome::no_memory_block_rows, [&] {
            blocks =
                std::make_unique<BandBlocks>(S1, S2, slots, kernel, checkpoints, band, helpers);
        });
        return made == Outcome::ok ? blocks->Reserve() : made;
    };
    Outcome made = make(workers != nullptr ? threads - 1 : 0);
    if (made != Outcome::ok && workers != nullptr) {
        workers = nullptr;
        made = make(0);
    }
    if (made != Outcome::ok) {
        return made;
    }
    progress.Begin(SearchProgress::Phase::assembling, S1.size());
    blocks->DecideWhatHelpersLeave(workers);
    blocks->Run(workers, [&] { WalkFirstChain(S1, S2, length, *blocks, Key, progress); });
    return Outcome::ok;
}

} // namespace

Outcome SearchInBand(std::string_view S1, std::string_view S2, const ByteCounts& first,
                     const ByteCounts& second, std::string& Key, const SearchOptions& options,
                     SearchProgress& progress, SearchThreads& threads, bool& found) {
    found = false;
    if (options.band == SearchOptions::Band::never) {
        return Outcome::ok;
    }
    const BandChoices choices{S1.size(), S2.size(), WordsFor(S2.size()), options};
    const ByteSlots slots(first, second);
    // The sweeps take the kernel's variant for lines that share the bytes these lines share.
    const KernelVariant& kernel = ChosenKernel(slots.Shared());
    BandPass pass(S1, S2, slots, kernel, progress);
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
        if (const Outcome made =
                pass.Run(band, crew, used, choices.SharesPass(band), options.strip_words, end);
            made != Outcome::ok) {
            return made;
        }
        if (options.course != nullptr) {
            options.course->Pass(half_width, end.rows);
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
            if (options.course != nullptr) {
                options.course->in_band = true;
            }
            return WalkBand(S1, S2, slots, kernel, pass.Checkpoints(), band.Within(proven), length,
                            choices.SharesWalk(band) ? crew : nullptr, used, Key, progress);
        }
        half_width = choices.Next(half_width, proven, spent);
    }
    return Outcome::ok;
}

} // namespace lcs
