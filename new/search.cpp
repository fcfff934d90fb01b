// The common-subsequence finder.
//
// A common subsequence of the lines S1 (length n) and S2 (length m) is a chain of matches
// (i, j), S1[i] == S2[j], rising strictly in both i and j. Among the longest chains we want
// the first one when chains are compared match by match, each match by i and then by j; its
// characters are the answer Key.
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
// therefore keeps only every k-th row (k about the square root of n) as a checkpoint; the
// walk recomputes one block of k rows from its checkpoint when it reaches it. Carries run
// from low bits to high, and the walk only ever looks at bits below m-1-pj, so a recomputed
// block needs only the words that still lie ahead of the walk.
//
// Time: two passes of the recurrence at most, O(n * m / 64) word operations, plus O(n + m)
// for the walk's bookkeeping and one popcount scan per examined row. Memory: one mask of m
// bits per distinct character of S2 that also occurs in S1, about 2 * sqrt(n) rows of m
// bits, and the two lines. No table per match: two equal lines of 100,000 letters hold 10^10.

#include "NEW.h"
#include "guarded.h"
#include "kernel.h"
#include "reduce.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace lcs {

namespace {

constexpr std::size_t kAlphabet = 256;

// For every byte value, the ascending positions where it occurs in S2, and a cursor that the
// walk only moves forward (its lower bound on j only grows).
struct MatchPositions {
    std::array<std::size_t, kAlphabet + 1> start{};
    std::array<std::size_t, kAlphabet> cursor{};
    std::vector<std::size_t> positions;

    // The first j > after (or any j when `after` is npos) with S2[j] == c, or npos.
    std::size_t NextAfter(unsigned char c, std::size_t after) {
        std::size_t& at = cursor[c];
        const std::size_t end = start[c + 1];
        while (at < end && after != std::string_view::npos && positions[at] <= after) {
            ++at;
        }
        return at < end ? positions[at] : std::string_view::npos;
    }
};

Outcome BuildPositions(std::string_view S2, MatchPositions& table) {
    return Guarded(Outcome::no_memory_positions, [&] {
        table.positions.resize(S2.size());
        for (const char c : S2) {
            ++table.start[static_cast<unsigned char>(c) + 1];
        }
        for (std::size_t c = 0; c < kAlphabet; ++c) {
            table.start[c + 1] += table.start[c];
        }
        std::array<std::size_t, kAlphabet> fill{};
        std::copy_n(table.start.begin(), kAlphabet, fill.begin());
        for (std::size_t j = 0; j < S2.size(); ++j) {
            table.positions[fill[static_cast<unsigned char>(S2[j])]++] = j;
        }
        std::copy_n(table.start.begin(), kAlphabet, table.cursor.begin());
    });
}

// One mask of `words` words per character that occurs in both lines, after the all-zero
// mask (index 0) that every other character shares: for it the recurrence leaves a row as it
// is, so the forward pass skips such characters and the block rebuild copies through them.
struct MatchMasks {
    std::size_t words = 0;
    std::array<std::size_t, kAlphabet> slot{};
    std::vector<Word> bits;

    [[nodiscard]] bool Matches(unsigned char c) const { return slot[c] != 0; }
    [[nodiscard]] const Word* For(unsigned char c) const { return bits.data() + slot[c] * words; }
};

Outcome GetCommons(std::string_view S1, std::string_view S2, MatchMasks& masks) {
    std::array<bool, kAlphabet> in_first{};
    for (const char c : S1) {
        in_first[static_cast<unsigned char>(c)] = true;
    }
    std::size_t distinct = 0;
    for (const char c : S2) {
        const auto byte = static_cast<unsigned char>(c);
        if (in_first[byte] && masks.slot[byte] == 0) {
            masks.slot[byte] = ++distinct;
        }
    }
    masks.words = WordsFor(S2.size());
    return Guarded(Outcome::no_memory_masks, [&] {
        masks.bits.assign((distinct + 1) * masks.words, 0);
        const std::size_t m = S2.size();
        for (std::size_t j = 0; j < m; ++j) {
            const auto byte = static_cast<unsigned char>(S2[j]);
            if (masks.slot[byte] != 0) {
                const std::size_t q = m - 1 - j;
                masks.bits[masks.slot[byte] * masks.words + q / kWordBits] |= Word{1}
                                                                              << (q % kWordBits);
            }
        }
    });
}

// takes in the character S1[n-1-t]), skipping the characters that match nothing.
void AdvanceInPlace(std::span<Word> row, std::string_view S1, std::size_t first, std::size_t last,
                    const MatchMasks& masks) {
    std::array<const Word*, kFusedSteps> pending{};
    std::size_t count = 0;
    for (std::size_t t = first; t < last; ++t) {
        const auto c = static_cast<unsigned char>(S1[S1.size() - 1 - t]);
        if (!masks.Matches(c)) {
            continue;
        }
        pending[count++] = masks.For(c);
        if (count == kFusedSteps) {
            Carries carries{};
            SweepSome<false>(row.data(), row.data(), 0, pending, row.size(), carries);
            count = 0;
        }
    }
    Carries carries{};
    SweepSome<false>(row.data(), row.data(), 0, std::span(pending).first(count), row.size(),
                     carries);
}

// The number of clear bits of `row` below bit `bits`.
std::size_t ClearBitsBelow(std::span<const Word> row, std::size_t bits) {
    const std::size_t whole = bits / kWordBits;
    std::size_t set = SetBits(row.data(), whole);
    if (const std::size_t rest = bits % kWordBits; rest != 0) {
        set += static_cast<std::size_t>(std::popcount(row[whole] & ((Word{1} << rest) - 1)));
    }
    return bits - set;
}

// Whether bits low .. high-1 of `row` hold at most one clear bit. Stops at the second one,
// so the cost is that of the words up to it, not of the whole range.
bool AtMostOneClearBit(std::span<const Word> row, std::size_t low, std::size_t high) {
    std::size_t clear = 0;
    for (std::size_t w = low / kWordBits; w * kWordBits < high; ++w) {
        Word bits = ~row[w];
        if (w == low / kWordBits) {
            bits &= ~Word{0} << (low % kWordBits);
        }
        if (high < (w + 1) * kWordBits) {
            bits &= (Word{1} << (high % kWordBits)) - 1;
        }
        clear += static_cast<std::size_t>(std::popcount(bits));
        if (clear > 1) {
            return false;
        }
    }
    return true;
}

// Row t of the bottom-up computation is D[n-t][.]: t characters of S1, from its end, done.
// The forward pass keeps rows 0, k, 2k, ... and returns the length of the answer.
struct Checkpoints {
    std::size_t every = 1; // k
    std::size_t words = 0;
    std::vector<Word> rows; // checkpoint b is row b * k

    [[nodiscard]] std::span<const Word> Row(std::size_t b) const {
        return {rows.data() + b * words, words};
    }
};

Outcome ForwardPass(std::string_view S1, std::size_t m, const MatchMasks& masks,
                    Checkpoints& checkpoints, std::size_t& length) {
    const std::size_t n = S1.size();
    const std::size_t words = masks.words;
    const std::size_t count = (n - 1) / checkpoints.every + 1;
    checkpoints.words = words;
    // One row more than the checkpoints: the last one carries on to row n for the length.
    const Outcome made = Guarded(Outcome::no_memory_checkpoints,
                                 [&] { checkpoints.rows.assign((count + 1) * words, ~Word{0}); });
    if (made != Outcome::ok) {
        return made;
    }
    // Checkpoint 0 is the all-ones row of the empty suffix; each later row starts as a copy
    // of the one before and is advanced in place.
    for (std::size_t b = 1; b <= count; ++b) {
        const std::span<Word> row{checkpoints.rows.data() + b * words, words};
        std::copy_n(checkpoints.Row(b - 1).begin(), words, row.begin());
        AdvanceInPlace(row, S1, (b - 1) * checkpoints.every, std::min(b * checkpoints.every, n),
                       masks);
    }
    length = ClearBitsBelow(checkpoints.Row(count), m);
    return Outcome::ok;
}

// One block of consecutive rows rebuilt from its checkpoint, each cut to the words the walk
// can still look at.
class BlockRows {
  public:
    Outcome Reserve(std::size_t rows, std::size_t words) {
        words_ = words;
        return Guarded(Outcome::no_memory_block_rows, [&] { rows_.resize(rows * words); });
    }

    // Makes rows first .. first+count-1 available, computing `active` words of each.
    void Rebuild(std::string_view S1, const MatchMasks& masks, std::span<const Word> checkpoint,
                 std::size_t first, std::size_t count, std::size_t active) {
        const std::size_t n = S1.size();
        first_ = first;
        std::copy_n(checkpoint.begin(), active, rows_.begin());
        std::array<const Word*, kFusedSteps> step_masks{};
        for (std::size_t r = 1; r < count; r += kFusedSteps) {
            const std::size_t steps = std::min(kFusedSteps, count - r);
            for (std::size_t s = 0; s < steps; ++s) {
                const std::size_t t = first + r - 1 + s;
                step_masks[s] = masks.For(static_cast<unsigned char>(S1[n - 1 - t]));
            }
            Carries carries{};
            SweepSome<true>(rows_.data() + (r - 1) * words_, rows_.data() + r * words_, words_,
                            std::span(step_masks).first(steps), active, carries);
        }
    }

    [[nodiscard]] std::span<const Word> Row(std::size_t t) const {
        return {rows_.data() + (t - first_) * words_, words_};
    }

  private:
    std::size_t words_ = 0;
    std::size_t first_ = 0;
    std::vector<Word> rows_;
};

// ---------------------------------------------------------------------------------------
// The walk.

// From the previous match (its position in S2 is `after`, npos before the first match) and
// `i`, the first row that may hold the next one, finds the row and column of the next match
// of the first longest chain, given that `need` matches are still to be placed.
struct Walk {
    std::string_view S1;
    std::size_t m;
    const MatchMasks& masks;
    const Checkpoints& checkpoints;
    MatchPositions& positions;
    BlockRows& block;
    std::size_t block_first = std::string_view::npos; // first row of the rebuilt block

    // Whether the match (i, j) can carry on the chain, that is D[i+1][j+1] >= need - 1, with
    // the previous match in column `after`. The walk keeps D[i][after+1] == need for the row
    // i it examines (it holds at the start, after a match is taken, and after a row that
    // gives nothing, since then D[i+1][after+1] == D[i][after+1]); so D[i+1][after+1] is
    // need or need - 1, and the test holds exactly when row i+1 gains at most once over the
    // columns after+1 .. j: at most one clear bit of row t = n-1-i in bits m-1-j ..
    // m-2-after. Every later query lies in columns beyond `after`, so a block is rebuilt only
    // up to the bits those can need.
    bool CarriesOn(std::size_t i, std::size_t j, std::size_t after) {
        const std::size_t n = S1.size();
        const std::size_t t = n - 1 - i;
        const std::size_t high = after == std::string_view::npos ? m : m - 1 - after;
        const std::size_t every = checkpoints.every;
        const std::size_t first = t / every * every;
        if (first != block_first) {
            const std::size_t count = std::min(every, n - first);
            const std::size_t active = std::min(WordsFor(high), checkpoints.words);
            block.Rebuild(S1, masks, checkpoints.Row(t / every), first, count, active);
            block_first = first;
        }
        return AtMostOneClearBit(block.Row(t), m - 1 - j, high);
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

// The search proper, on lines that share their first and last bytes no more.
Outcome Search(std::string_view S1, std::string_view S2, std::string& Key,
               const SearchOptions& options) {
    const std::size_t block_rows = options.block_rows;
    if (S1.empty() || S2.empty()) {
        return Outcome::ok;
    }
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();

    MatchMasks masks;
    if (const Outcome made = GetCommons(S1, S2, masks); made != Outcome::ok) {
        return made;
    }
    MatchPositions positions;
    if (const Outcome made = BuildPositions(S2, positions); made != Outcome::ok) {
        return made;
    }

    Checkpoints checkpoints;
    checkpoints.every =
        block_rows != 0
            ? block_rows
            : std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(std::sqrt(double(n)))));
    std::size_t length = 0;
    if (const Outcome made = ForwardPass(S1, m, masks, checkpoints, length); made != Outcome::ok) {
        return made;
    }
    if (length == 0) {
        return Outcome::ok;
    }
    BlockRows block;
    if (const Outcome made = block.Reserve(std::min(checkpoints.every, n), checkpoints.words);
        made != Outcome::ok) {
        return made;
    }
    if (const Outcome made =
            Guarded(Outcome::no_memory_key, [&] { Key.reserve(Key.size() + length); });
        made != Outcome::ok) {
        return made;
    }

    Walk walk{S1, m, masks, checkpoints, positions, block};
    std::size_t i = 0;
    std::size_t after = std::string_view::npos;
    for (std::size_t need = length; need > 0 && walk.NextKey(i, after, need); --need, ++i) {
        Key.push_back(S1[i]);
    }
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
    if (const Outcome made = Guarded(Outcome::no_memory_key, [&] { Key = reduced.prefix; });
        made != Outcome::ok) {
        return made;
    }
    if (const Outcome found = Search(reduced.S1, reduced.S2, Key, options); found != Outcome::ok) {
        return found;
    }
    return Guarded(Outcome::no_memory_key, [&] { Key += reduced.suffix; });
}

} // namespace lcs
