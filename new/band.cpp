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
// matches in swept words count. D' <= D everywhere, and D' = D at every cell from which a
// longest continuation keeps to the band. Its length L' = D'[0][0] is read off the last row,
// whole. If min(n, m) - L' <= w, then e <= w, every longest chain lies in the band, and
// L' = L. Otherwise the band widens, at least doubling, to min(n, m) - L' at most, which
// this pass has proved enough; past the width where whole rows cost less, the caller
// searches whole rows instead.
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
// Time: a pass is n steps of about (|m - n| + 2w) / 64 + 2 words; the walk recomputes every
// block of rows once more from its checkpoint, and looks for each next match with memchr
// over at most the band's width. Memory: one whole row (m bits) for the pass, checkpoints
// every ~sqrt(n) rows and one block of ~sqrt(n) rows, each of the band's words only, and
// match masks built per block of rows for the columns the band is crossing then. No table
// of positions, no mask of a whole row: two lines of 10^8 bytes that differ in a hundred
// places need some tens of megabytes besides the lines.

#include "band.h"

#include "guarded.h"
#include "kernel.h"
#include "match_tables.h"
#include "rows.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

namespace lcs {

namespace {

// The first band is this wide at least: its passes cost little more than a narrower one's,
// since a row's band is a few words anyway.
constexpr std::size_t kFirstHalfWidth = 64;
// A band pays while its passes and the walk's recomputation, about twice its words a row on
// one thread, cost less than whole rows shared by the threads: whole rows are searched once
// twice the band's words times the threads exceed a row's words.
constexpr std::size_t kPassesPerBand = 2;
// Widening by doubling, when the last pass proved nothing useful, stops once the passes would
// have cost more than this share of one whole-row search spread over the threads.
constexpr std::size_t kDoublingShare = 64;
// The masks are built for blocks of at least this many rows.
constexpr std::size_t kMaskRows = 4096;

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

    void Build(std::string_view S2, const std::array<std::size_t, kAlphabet>& slot,
               std::size_t slots, std::size_t first, std::size_t last) {
        const std::size_t m = S2.size();
        first_word = first;
        span = last - first + 1;
        bits.assign(slots * span, 0);
        const std::size_t end = std::min(m, (last + 1) * kWordBits);
        for (std::size_t q = first * kWordBits; q < end; ++q) {
            const std::size_t s = slot[static_cast<unsigned char>(S2[m - 1 - q])];
            bits[s * span + q / kWordBits - first] |= Word{1} << (q % kWordBits);
        }
        std::fill_n(bits.begin(), span, 0); // slot 0 took the bytes of one line only
    }
    [[nodiscard]] const Word* For(std::size_t s, std::size_t word) const {
        return bits.data() + s * span + (word - first_word);
    }
};

class BandSearch {
  public:
    BandSearch(std::string_view S1, std::string_view S2, SearchProgress& progress)
        : S1_(S1), S2_(S2), progress_(progress) {
        const ByteSet in_first = BytesOf(S1);
        for (const char c : S2) {
            const auto byte = static_cast<unsigned char>(c);
            if (in_first[byte] && slot_[byte] == 0) {
                slot_[byte] = slots_++;
            }
        }
    }

    // One pass over the rows in `band`: keeps its checkpoints and returns L'.
    Outcome Pass(const Band& band, std::size_t& length) {
        band_ = &band;
        const std::size_t n = S1_.size();
        every_ = std::max<std::size_t>(1, static_cast<std::size_t>(std::sqrt(double(n))));
        mask_rows_ = std::max(kMaskRows, kWordBits * band.sweep_words);
        Outcome made = Guarded(Outcome::no_memory_checkpoints, [&] {
            checkpoints_.resize(((n - 1) / every_ + 1) * band.stride);
            row_.assign(band.words, ~Word{0});
        });
        if (made != Outcome::ok) {
            return made;
        }
        progress_.Begin(SearchProgress::Phase::forward_pass, n);
        for (std::size_t u0 = 0; u0 < n; u0 += mask_rows_) {
            const std::size_t u1 = std::min(n, u0 + mask_rows_);
            if (made = BuildMasks(u0, u1); made != Outcome::ok) {
                return made;
            }
            for (std::size_t u = u0; u < u1;) {
                if (u % every_ == 0) {
                    KeepCheckpoint(u);
                }
                const std::size_t steps = std::min({kFusedSteps, u1 - u, every_ - u % every_});
                const std::size_t first = band.FirstWord(u);
                Carries carries{};
                SweepSome<false>(row_.data() + first, row_.data() + first, 0,
                                 StepMasks(u, steps, first),
                                 band.LastWord(u + steps - 1) - first + 1, carries);
                u += steps;
            }
            progress_.Advance(u1 - u0);
        }
        length = ClearBitsBelow(row_, band.m);
        return Outcome::ok;
    }

    // The walk of search.cpp over the rows of the last pass, its band holding every longest
    // chain: appends `length` bytes to Key.
    Outcome Walk(std::size_t length, std::string& Key) {
        const std::size_t n = S1_.size();
        Outcome made = Guarded(Outcome::no_memory_block_rows, [&] {
            row_ = {};
            block_.resize(every_ * band_->stride);
            bases_.resize(every_);
        });
        if (made != Outcome::ok) {
            return made;
        }
        progress_.Begin(SearchProgress::Phase::assembling, n);
        std::size_t i = 0;
        std::size_t after = std::string_view::npos;
        for (std::size_t need = length; need > 0 && i < n; --need, ++i) {
            if (made = NextKey(i, after, need); made != Outcome::ok) {
                return made;
            }
            if (i < n) {
                Key.push_back(S1_[i]);
            }
        }
        progress_.Advance(n - reported_);
        return Outcome::ok;
    }

  private:
    Outcome BuildMasks(std::size_t u0, std::size_t u1) {
        return Guarded(Outcome::no_memory_masks, [&] {
            masks_.Build(S2_, slot_, slots_, band_->FirstWord(u0), band_->LastWord(u1 - 1));
        });
    }

    std::span<const Word* const> StepMasks(std::size_t u, std::size_t steps, std::size_t first) {
        for (std::size_t s = 0; s < steps; ++s) {
            const auto c = static_cast<unsigned char>(S1_[S1_.size() - 1 - (u + s)]);
            step_masks_[s] = masks_.For(slot_[c], first);
        }
        return std::span(step_masks_).first(steps);
    }

    // Row u, from the lowest word its next step sweeps: the words above those swept so far are
    // all ones in the whole row, and are kept as such.
    void KeepCheckpoint(std::size_t u) {
        const std::size_t first = band_->FirstWord(u);
        const std::size_t stride = band_->stride;
        Word* kept = checkpoints_.data() + u / every_ * stride;
        const std::size_t held = std::min(stride, band_->words - first);
        std::copy_n(row_.data() + first, held, kept);
        std::fill(kept + held, kept + stride, ~Word{0});
    }

    // Rows t0 .. t0 + every_ - 1 (those below n) into the block, from the checkpoint of t0.
    // Row t0 + k holds the words from bases_[k] up, `stride` of them; those above what its
    // sweep covered are all ones.
    Outcome Recompute(std::size_t t0) {
        const std::size_t n = S1_.size();
        const std::size_t stride = band_->stride;
        const std::size_t end = std::min(n, t0 + every_);
        std::copy_n(checkpoints_.data() + t0 / every_ * stride, stride, block_.data());
        bases_[0] = band_->FirstWord(t0);
        for (std::size_t u0 = t0; u0 + 1 < end;) {
            const std::size_t u1 = std::min(end - 1, (u0 / mask_rows_ + 1) * mask_rows_);
            if (const Outcome made = BuildMasks(u0, u1); made != Outcome::ok) {
                return made;
            }
            for (std::size_t u = u0; u < u1;) {
                const std::size_t steps = std::min(kFusedSteps, u1 - u);
                const std::size_t first = band_->FirstWord(u);
                const std::size_t swept = band_->LastWord(u + steps - 1) - first + 1;
                const std::size_t from = u - t0;
                Word* const to = block_.data() + (from + 1) * stride;
                Carries carries{};
                SweepSome<true>(block_.data() + from * stride + (first - bases_[from]), to, stride,
                                StepMasks(u, steps, first), swept, carries);
                for (std::size_t s = 0; s < steps; ++s) {
                    bases_[from + 1 + s] = first;
                    std::fill(to + s * stride + swept, to + (s + 1) * stride, ~Word{0});
                }
                u += steps;
            }
            u0 = u1;
        }
        return Outcome::ok;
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
        // The walk goes down the rows: a block is left only for the one below it.
        if (t < block_first_) {
            const std::size_t t0 = t / every_ * every_;
            block_first_ = t0;
            progress_.Advance(i - reported_);
            reported_ = i;
            if (const Outcome made = Recompute(t0); made != Outcome::ok) {
                return made;
            }
        }
        const std::size_t k = t - block_first_;
        const std::size_t base = bases_[k];
        const std::size_t low = m - 1 - j;
        // Above the words the row holds, it is all ones.
        const std::size_t high = std::min(after == std::string_view::npos ? m : m - 1 - after,
                                          (base + band_->stride) * kWordBits);
        carries_on = low >= high || CountWindow(block_.data() + k * band_->stride, base, low,
                                                high) == Window::at_most_one_clear;
        return Outcome::ok;
    }

    std::string_view S1_;
    std::string_view S2_;
    SearchProgress& progress_;
    std::array<std::size_t, kAlphabet> slot_{};
    std::size_t slots_ = 1;
    const Band* band_ = nullptr;
    std::size_t every_ = 1;     // rows between checkpoints, and rows of a block
    std::size_t mask_rows_ = 1; // rows the masks are built for at a time
    MaskWindow masks_;
    std::array<const Word*, kFusedSteps> step_masks_{};
    std::vector<Word> row_;         // the pass's whole row
    std::vector<Word> checkpoints_; // row k * every_ at k * stride
    std::vector<Word> block_;       // row block_first_ + k at k * stride
    std::vector<std::size_t> bases_;
    std::size_t block_first_ = std::string_view::npos;
    std::size_t reported_ = 0; // rows of S1 counted as assembled
};

// A lower bound on e: a chain holds no more of a byte than either line does.
std::size_t LeastDifference(std::string_view S1, std::string_view S2) {
    std::array<std::size_t, kAlphabet> first{};
    std::array<std::size_t, kAlphabet> second{};
    for (const char c : S1) {
        ++first[static_cast<unsigned char>(c)];
    }
    for (const char c : S2) {
        ++second[static_cast<unsigned char>(c)];
    }
    std::size_t common = 0;
    for (std::size_t c = 0; c < kAlphabet; ++c) {
        common += std::min(first[c], second[c]);
    }
    return std::min(S1.size(), S2.size()) - common;
}

} // namespace

Outcome SearchInBand(std::string_view S1, std::string_view S2, std::string& Key,
                     const SearchOptions& options, unsigned whole_row_threads,
                     SearchProgress& progress, bool& found) {
    found = false;
    if (options.band == SearchOptions::Band::never) {
        return Outcome::ok;
    }
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();
    const std::size_t words = WordsFor(m);
    const bool chosen = options.band == SearchOptions::Band::chosen;
    const std::size_t threads = whole_row_threads;
    const auto pays = [&](std::size_t w) {
        return !chosen || kPassesPerBand * Band(n, m, w).sweep_words * threads <= words;
    };
    const std::size_t budget = std::max<std::size_t>(1, words / (kDoublingShare * threads));
    std::size_t half_width = options.first_band != 0
                                 ? options.first_band
                                 : std::max(kFirstHalfWidth, LeastDifference(S1, S2));
    BandSearch search(S1, S2, progress);
    std::size_t spent = 0; // words a row, summed over the passes
    while (pays(half_width)) {
        const Band band(n, m, half_width);
        std::size_t length = 0;
        if (const Outcome made = search.Pass(band, length); made != Outcome::ok) {
            return made;
        }
        spent += band.sweep_words;
        const std::size_t proven = std::min(n, m) - length;
        if (proven <= half_width) {
            if (const Outcome made =
                    Guarded(Outcome::no_memory_key, [&] { Key.reserve(Key.size() + length); });
                made != Outcome::ok) {
                return made;
            }
            found = true;
            return search.Walk(length, Key);
        }
        if (!chosen) {
            half_width = std::min(proven, 2 * half_width);
        } else if (pays(proven)) {
            half_width = proven;
        } else if (spent + Band(n, m, 2 * half_width).sweep_words <= budget) {
            half_width *= 2;
        } else {
            break;
        }
    }
    return Outcome::ok;
}

} // namespace lcs
