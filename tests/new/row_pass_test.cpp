// The one row pass against the rows of the textbook table, in each of the ways its rows go: in
// place with checkpoints kept (or held against them), in strips that hand carries on, into a
// block of rows, and in pieces that keep the carries a block can start from. Run once for each
// kernel variant the processor runs (every_kernel_main.cpp).
#include "base/byte_counts.h"
#include "kernel/kernel.h"
#include "lines.h"
#include "new_reference.h"
#include "rows/band_geometry.h"
#include "rows/carries.h"
#include "rows/match_masks.h"
#include "rows/row_pass.h"
#include "rows/row_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using lcs::Word;
using Row = std::vector<Word>;

// Row t of the passes, from the table D of the two lines: row i = n - t of D, bit q clear
// where D[i][m-1-q] exceeds D[i][m-q].
std::vector<Row> ReferenceRows(const std::string& S1, const std::string& S2) {
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();
    const std::vector<std::vector<std::size_t>> D = reference::SuffixLengths(S1, S2);
    std::vector<Row> rows(n + 1, Row(lcs::WordsFor(m), ~Word{0}));
    for (std::size_t t = 0; t <= n; ++t) {
        for (std::size_t q = 0; q < m; ++q) {
            if (D[n - t][m - 1 - q] > D[n - t][m - q]) {
                rows[t][q / lcs::kWordBits] &= ~(Word{1} << (q % lcs::kWordBits));
            }
        }
    }
    return rows;
}

// Two random lines, their masks and their rows from the table, and a pass over whole rows.
class WholeRows {
  public:
    WholeRows(std::size_t n, std::size_t m, unsigned seed)
        : S1_(Line(n, seed)), S2_(Line(m, seed + 1)),
          slots_(lcs::CountBytes(S1_), lcs::CountBytes(S2_)),
          band_(lcs::BandGeometry::WholeRows(n, m)), expected_(ReferenceRows(S1_, S2_)) {
        EXPECT_EQ(lcs::BuildWholeRowMasks(lcs::ChosenKernel(), S2_, slots_, masks_),
                  lcs::Outcome::ok);
    }

    [[nodiscard]] std::size_t words() const { return band_.words; }
    [[nodiscard]] const Row& Expected(std::size_t t) const { return expected_[t]; }

    // A pass over words low .. end-1 of `row`, from row `first`.
    lcs::RowPass Pass(Row& row, std::size_t low, std::size_t end, std::size_t first = 0) const {
        lcs::RowPass pass;
        pass.S1 = S1_;
        pass.slots = &slots_;
        pass.masks = &masks_;
        pass.kernel = &lcs::ChosenKernel();
        pass.band = &band_;
        pass.low = low;
        pass.end = end;
        pass.first = first;
        pass.row = {row.data(), 0};
        return pass;
    }

  private:
    static std::string Line(std::size_t length, unsigned seed) {
        std::mt19937 random(seed);
        return test_lines::RandomLine(random, length, "ACGT");
    }

    std::string S1_;
    std::string S2_;
    lcs::ByteSlots slots_;
    lcs::MatchMasks masks_;
    lcs::BandGeometry band_;
    std::vector<Row> expected_;
};

// The words low .. end-1 of a row.
Row Words(const Word* row, std::size_t low, std::size_t end) {
    return {row + low, row + end};
}

// In place, with a checkpoint every `every` rows, the steps fused `steps_at_once` at a time
// (or held in registers), the pass run in calls of `call_rows` rows.
struct InPlace {
    std::size_t n;
    std::size_t m;
    std::size_t every;
    std::size_t steps_at_once;
    std::size_t call_rows;
};
void PrintTo(const InPlace& way, std::ostream* out) {
    *out << way.n << " x " << way.m << ", every " << way.every << ", " << way.steps_at_once
         << " steps at once, calls of " << way.call_rows << " rows";
}

class RowPassInPlace : public testing::TestWithParam<InPlace> {};

TEST_P(RowPassInPlace, KeepsTheTablesRowsAtEveryCheckpointAndEndsWithTheLast) {
    const InPlace& way = GetParam();
    const WholeRows lines(way.n, way.m, 7);
    if (way.steps_at_once > lcs::kFusedSteps &&
        lines.words() > lcs::ChosenKernel().most_held_words) {
        GTEST_SKIP() << "not run: this kernel variant holds no row of " << lines.words()
                     << " words in registers";
    }
    Row row(lines.words(), ~Word{0});
    const std::size_t kept_rows = (way.n - 1) / way.every + 1;
    Row kept(kept_rows * lines.words(), 0);
    lcs::RowPass pass = lines.Pass(row, 0, lines.words());
    pass.steps_at_once = way.steps_at_once;
    pass.kept = {kept.data(), lines.words(), 0, way.n, way.every};
    for (std::size_t from = 0; from < way.n; from += way.call_rows) {
        const lcs::PassStop stop =
            lcs::RunRowPass(pass, from, std::min(way.n, from + way.call_rows));
        ASSERT_FALSE(stop.agreed);
    }
    EXPECT_EQ(row, lines.Expected(way.n));
    for (std::size_t k = 0; k < kept_rows; ++k) {
        EXPECT_EQ(Words(kept.data() + k * lines.words(), 0, lines.words()),
                  lines.Expected(k * way.every))
            << "checkpoint of row " << k * way.every;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RowPassInPlace,
                         testing::Values(InPlace{300, 700, 7, 1, 300}, InPlace{300, 700, 7, 3, 300},
                                         InPlace{300, 700, 13, lcs::kFusedSteps, 41},
                                         InPlace{200, 130, 5, lcs::kWordBits, 200},
                                         InPlace{257, 300, 64, lcs::kWordBits, 100},
                                         InPlace{1, 65, 1, 4, 1}));

// The words cut into strips of `width` words, swept one strip after another over all the
// rows, each from the carries the strip below kept for its lowest word.
class RowPassInStrips : public testing::TestWithParam<std::size_t> {};

TEST_P(RowPassInStrips, StripsThatHandCarriesOnMakeTheWholeRows) {
    const std::size_t width = GetParam();
    const std::size_t n = 333;
    const WholeRows lines(n, 900, 11);
    const std::size_t bit_words = lcs::WordsFor(n);
    Row row(lines.words(), ~Word{0});
    Row below(bit_words, 0);
    Row above(bit_words, 0);
    for (std::size_t low = 0; low < lines.words(); low += width) {
        lcs::RowPass pass = lines.Pass(row, low, std::min(lines.words(), low + width));
        pass.carries_in = {low == 0 ? nullptr : below.data(), 0};
        pass.carries_out = {above.data(), 0};
        lcs::RunRowPass(pass, 0, n);
        std::swap(below, above);
    }
    EXPECT_EQ(row, lines.Expected(n));
}

INSTANTIATE_TEST_SUITE_P(Widths, RowPassInStrips, testing::Values(1, 2, 3, 7));

TEST(RowPassIntoABlock, KeepsEveryRowOfTheBlockFromItsCheckpoint) {
    const WholeRows lines(400, 777, 13);
    for (const std::size_t first : {std::size_t{0}, std::size_t{37}, std::size_t{128}}) {
        for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{70}}) {
            Row from = lines.Expected(first);
            Row block(count * lines.words(), 0);
            lcs::RowPass pass = lines.Pass(from, 0, lines.words(), first);
            pass.block = {block.data(), lines.words(), first};
            lcs::RunRowPass(pass, first, first + count - 1);
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_EQ(Words(block.data() + k * lines.words(), 0, lines.words()),
                          lines.Expected(first + k))
                    << "row " << first + k << " of the block from " << first;
            }
        }
    }
}

TEST(RowPassInPieces, KeepsTheCarriesABlockStartsFromMidStrip) {
    // A pass over rows first .. end-1 in pieces keeps the carries into every kFineWords-th word
    // from `kept_from` up; a block of those rows recomputed from such a word up, from its
    // checkpoint and those carries, has the table's words there.
    const std::size_t n = 300;
    const WholeRows lines(n, 5000, 17);
    const std::size_t first = 64;
    const std::size_t end = 250;
    lcs::FineCarries fine;
    ASSERT_EQ(fine.Reserve(end - first, lines.words()), lcs::Outcome::ok);
    fine.Start(first, 10);
    Row row = lines.Expected(first);
    lcs::RowPass pass = lines.Pass(row, 0, lines.words(), first);
    pass.fine = &fine;
    lcs::RunRowPass(pass, first, end - 1);
    EXPECT_EQ(row, lines.Expected(end - 1));
    for (std::size_t boundary = fine.kept_from(); boundary < lines.words();
         boundary += lcs::kFineWords) {
        for (const std::size_t block_first : {first, std::size_t{130}}) {
            Row from = lines.Expected(block_first);
            const std::size_t count = end - block_first;
            const std::size_t stride = lines.words() - boundary;
            Row block(count * stride, 0);
            lcs::RowPass from_boundary = lines.Pass(from, boundary, lines.words(), block_first);
            from_boundary.carries_in = fine.Into(boundary);
            from_boundary.block = {block.data(), stride, block_first, boundary};
            lcs::RunRowPass(from_boundary, block_first, end - 1);
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_EQ(Words(block.data() + k * stride, 0, stride),
                          Words(lines.Expected(block_first + k).data(), boundary, lines.words()))
                    << "row " << block_first + k << " from word " << boundary;
            }
        }
    }
}

TEST(RowPassComparing, StopsAtTheFirstCheckpointThatHoldsTheSameRow) {
    // Checkpoints every 10 rows hold wrong rows up to row 60 and the table's from 70 on: a pass
    // that compares replaces the wrong ones and stops at row 70.
    const std::size_t n = 120;
    const WholeRows lines(n, 300, 19);
    const std::size_t every = 10;
    Row kept((n / every) * lines.words(), 0);
    for (std::size_t r = 70; r < n; r += every) {
        std::copy_n(lines.Expected(r).begin(), lines.words(),
                    kept.begin() + (r / every) * lines.words());
    }
    Row row(lines.words(), ~Word{0});
    lcs::RowPass pass = lines.Pass(row, 0, lines.words());
    pass.kept = {kept.data(), lines.words(), 0, n, every, 0, true};
    const lcs::PassStop stop = lcs::RunRowPass(pass, 0, n);
    EXPECT_TRUE(stop.agreed);
    EXPECT_EQ(stop.row, 70U);
    EXPECT_EQ(row, lines.Expected(70));
    for (std::size_t r = 0; r < 70; r += every) {
        EXPECT_EQ(Words(kept.data() + (r / every) * lines.words(), 0, lines.words()),
                  lines.Expected(r))
            << "checkpoint " << r;
    }
}

// Rows held as a window of their words keep every word they held as the window widens down:
// moved within their room where it is large enough (every row then moves up over the rows
// after it), or copied into more room.
TEST(RowWindows, WideningDownKeepsTheWordsEveryRowHeld) {
    constexpr std::size_t kRows = 5;
    constexpr std::size_t kEnd = 40;
    for (const std::size_t room : {std::size_t{0}, kRows * kEnd}) {
        lcs::RowWindows rows;
        ASSERT_EQ(rows.Reserve(room, lcs::Outcome::no_memory_checkpoints), lcs::Outcome::ok);
        rows.Clear(kEnd);
        std::size_t floor = kEnd;
        for (const std::size_t lower :
             {std::size_t{33}, std::size_t{30}, std::size_t{12}, std::size_t{0}}) {
            rows.WidenDown(kRows, lower);
            ASSERT_EQ(rows.floor(), lower);
            ASSERT_EQ(rows.stride(), kEnd - lower);
            for (std::size_t k = 0; k < kRows; ++k) {
                // The words held before: word w of row k is k * 1000 + w.
                for (std::size_t w = floor; w < kEnd; ++w) {
                    ASSERT_EQ(rows.Row(k)[w - lower], k * 1000 + w)
                        << "room " << room << ", row " << k << ", word " << w;
                }
                for (std::size_t w = lower; w < floor; ++w) {
                    rows.Row(k)[w - lower] = k * 1000 + w;
                }
            }
            floor = lower;
        }
    }
}

} // namespace
