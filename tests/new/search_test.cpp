// The fast search against the exhaustive reference: the examples worked by hand, then many
// random pairs of short lines, then longer lines that span several words and blocks.
#include "lines.h"
#include "new_reference.h"
#include "search/find_key.h"
#include "search/next_places.h"
#include "search/whole_row_plan.h"

#include <gtest/gtest.h>

#include <fstream>

#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string Fast(std::string_view S1, std::string_view S2, const lcs::SearchOptions& options) {
    std::string key;
    EXPECT_EQ(lcs::FindKey(S1, S2, key, options), lcs::Outcome::ok);
    return key;
}

std::string Fast(std::string_view S1, std::string_view S2, std::size_t block_rows = 0) {
    return Fast(S1, S2, lcs::SearchOptions{.block_rows = block_rows});
}

// Ways of cutting up the work: none of them may change the key.
struct Cutting {
    std::size_t block_rows;
    unsigned threads;
    std::size_t strip_words;
    std::size_t levels = 0;
};
lcs::SearchOptions OptionsFor(const Cutting& cutting) {
    return {.block_rows = cutting.block_rows,
            .levels = cutting.levels,
            .threads = cutting.threads,
            .strip_words = cutting.strip_words};
}
std::ostream& operator<<(std::ostream& out, const Cutting& cutting) {
    return out << "block rows " << cutting.block_rows << ", threads " << cutting.threads
               << ", strip words " << cutting.strip_words << ", levels " << cutting.levels;
}
// Thread counts 1, 2, 3 and one per processor (0); strips of odd sizes and of the whole row;
// blocks of odd sizes and of the search's own choice; one, two (the search's own choice on
// these lines) and three levels of checkpoints.
std::vector<Cutting> Cuttings() {
    std::vector<Cutting> cuttings;
    for (const unsigned threads : {1U, 2U, 3U, 0U}) {
        for (const std::size_t strip_words : {std::size_t{1}, std::size_t{3}, std::size_t{0}}) {
            for (const std::size_t block_rows : {std::size_t{1}, std::size_t{5}, std::size_t{0}}) {
                cuttings.push_back({block_rows, threads, strip_words});
            }
            cuttings.push_back({0, threads, strip_words, 1});
            cuttings.push_back({0, threads, strip_words, 3});
            cuttings.push_back({2, threads, strip_words, 3});
        }
    }
    return cuttings;
}

struct WorkedExample {
    const char* S1;
    const char* S2;
    const char* key;
};
void PrintTo(const WorkedExample& example, std::ostream* out) {
    *out << '"' << example.S1 << "\" / \"" << example.S2 << '"';
}

class WorkedExamples : public testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExamples, FastAndExhaustiveBothGiveTheExpectedKey) {
    const auto& example = GetParam();
    EXPECT_EQ(reference::ExhaustiveKey(example.S1, example.S2), example.key);
    EXPECT_EQ(Fast(example.S1, example.S2), example.key);
}

INSTANTIATE_TEST_SUITE_P(
    HandWorked, WorkedExamples,
    testing::Values(WorkedExample{"ABCBDAB", "BDCABA", "BCBA"}, WorkedExample{"abc", "abc", "abc"},
                    WorkedExample{"aaa", "aa", "aa"},
                    // The chain through the earliest match wins among equals.
                    WorkedExample{"ab", "ba", "a"}, WorkedExample{"xaybzc", "abcxyz", "xyz"},
                    WorkedExample{"hello world", "yellow word", "ello word"},
                    WorkedExample{"abc", "xyz", ""}, WorkedExample{"Aa", "a", "a"},
                    WorkedExample{"q", "q", "q"}, WorkedExample{"", "abc", ""},
                    WorkedExample{"abc", "", ""}, WorkedExample{"", "", ""},
                    // Equal lengths: the earlier position in line 2 decides once line 1 ties.
                    WorkedExample{"ba", "abab", "ba"}));

using test_lines::Edited;
using test_lines::RandomLine;

const std::vector<std::string>& Alphabets() {
    static const std::vector<std::string> alphabets = {
        "a",
        "ab",
        "abc",
        "abcd",
        "abcdefghijklmnopqrstuvwxyz",
        std::string("\x80\xff\x00\x7f", 4), // high bytes and the zero byte
    };
    return alphabets;
}

TEST(ExhaustiveAgreement, TenThousandRandomShortPairsGiveTheSameKey) {
    std::mt19937 random(20261222);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    for (int round = 0; round < 10'000; ++round) {
        const auto& alphabet = Alphabets()[static_cast<std::size_t>(round) % Alphabets().size()];
        const std::string S1 = RandomLine(random, length(random), alphabet);
        const std::string S2 = RandomLine(random, length(random), alphabet);
        const std::string expected = reference::ExhaustiveKey(S1, S2);
        // Block sizes 1 and 2 force many rebuilt blocks even on lines this short.
        for (const std::size_t block_rows : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
            ASSERT_EQ(Fast(S1, S2, block_rows), expected)
                << "round " << round << " block rows " << block_rows;
        }
    }
}

TEST(QuadraticAgreement, LongerLinesAcrossWordAndBlockBoundaries) {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> length(0, 300);
    for (int round = 0; round < 300; ++round) {
        const auto& alphabet = Alphabets()[static_cast<std::size_t>(round) % Alphabets().size()];
        const std::string S1 = RandomLine(random, length(random), alphabet);
        const std::string S2 = RandomLine(random, length(random), alphabet);
        const std::string expected = reference::QuadraticKey(S1, S2);
        for (const std::size_t block_rows :
             {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{1000}}) {
            ASSERT_EQ(Fast(S1, S2, block_rows), expected)
                << "round " << round << " block rows " << block_rows;
        }
    }
}

TEST(QuadraticAgreement, LinesWithLengthsAroundWordSizes) {
    // Word-boundary lengths are where a lost carry or a wrong mask would show.
    std::mt19937 random(11);
    for (const std::size_t m : {63, 64, 65, 127, 128, 129, 191, 192, 193}) {
        for (const std::string_view alphabet : {"a", "ab", "abcd"}) {
            const std::string S1 = RandomLine(random, 150, alphabet);
            const std::string S2 = RandomLine(random, m, alphabet);
            EXPECT_EQ(Fast(S1, S2), reference::QuadraticKey(S1, S2)) << "m " << m;
            EXPECT_EQ(Fast(S2, S1), reference::QuadraticKey(S2, S1)) << "m " << m;
        }
    }
}

// Common ends are cut before the search and bytes found in one line only are dropped: lines
// built to have both, with the ends drawn from the same letters as the middles so that cut
// and uncut chains compete, and with bytes of the other line's own sprinkled in.
std::string Sprinkled(std::mt19937& random, std::string line, std::string_view foreign) {
    std::uniform_int_distribution<std::size_t> count(0, 3);
    for (std::size_t k = count(random); k > 0; --k) {
        std::uniform_int_distribution<std::size_t> at(0, line.size());
        line.insert(line.begin() + static_cast<std::ptrdiff_t>(at(random)),
                    foreign[k % foreign.size()]);
    }
    return line;
}

// The next place of a byte after a column that only grows, up to a last column that moves
// both ways (as a band's does), against a search of S2 from scratch each time.
TEST(NextPlaces, AgreeWithASearchFromScratch) {
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        const std::string S2 =
            RandomLine(random, 1 + random() % 300, round % 2 == 0 ? "AB" : "ABCDEFGHIJ");
        lcs::NextPlaces places(S2);
        std::size_t after = std::string::npos;
        while (after == std::string::npos || after + 1 < S2.size()) {
            const char c = static_cast<char>('A' + random() % 4);
            const std::size_t last = std::min(S2.size() - 1, (after + 1) + random() % 40);
            const std::size_t from = after == std::string::npos ? 0 : after + 1;
            std::size_t expected = S2.find(c, from);
            if (expected != std::string::npos && expected > last) {
                expected = std::string::npos;
            }
            ASSERT_EQ(places.After(c, after, last), expected)
                << S2 << " from " << from << " to " << last << " for " << c;
            after = from + random() % 5;
            if (after >= S2.size()) {
                break;
            }
        }
    }
}

TEST(ExhaustiveAgreement, CommonEndsAndBytesOfOneLineOnly) {
    std::mt19937 random(99);
    std::uniform_int_distribution<std::size_t> end(0, 3);
    std::uniform_int_distribution<std::size_t> middle(0, 6);
    for (int round = 0; round < 4'000; ++round) {
        const std::string_view alphabet = round % 2 == 0 ? "ab" : "abc";
        const std::string prefix = RandomLine(random, end(random), alphabet);
        const std::string suffix = RandomLine(random, end(random), alphabet);
        const std::string S1 =
            Sprinkled(random, prefix + RandomLine(random, middle(random), alphabet) + suffix, "xy");
        const std::string S2 =
            Sprinkled(random, prefix + RandomLine(random, middle(random), alphabet) + suffix, "zy");
        ASSERT_EQ(Fast(S1, S2), reference::ExhaustiveKey(S1, S2))
            << "round " << round << ": \"" << S1 << "\" / \"" << S2 << '"';
    }
}

TEST(QuadraticAgreement, LongCommonEndsAroundShortMiddles) {
    std::mt19937 random(5);
    for (const std::size_t end : {1, 63, 64, 65, 200}) {
        for (const std::string_view alphabet : {"a", "ab", "abcd"}) {
            const std::string prefix = RandomLine(random, end, alphabet);
            const std::string suffix = RandomLine(random, end, alphabet);
            const std::string S1 = prefix + RandomLine(random, 70, alphabet) + suffix;
            const std::string S2 = prefix + "z" + RandomLine(random, 90, alphabet) + suffix;
            for (const std::size_t block_rows : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
                EXPECT_EQ(Fast(S1, S2, block_rows), reference::QuadraticKey(S1, S2))
                    << "end " << end << " block rows " << block_rows;
                EXPECT_EQ(Fast(S2, S1, block_rows), reference::QuadraticKey(S2, S1))
                    << "end " << end << " block rows " << block_rows;
            }
        }
    }
}

TEST(QuadraticAgreement, EveryThreadCountStripAndBlockSizeGivesTheSameKey) {
    // Up to 11 words a row, so that strips of 1 and 3 words make several boundaries.
    std::mt19937 random(17);
    std::uniform_int_distribution<std::size_t> length(1, 700);
    for (int round = 0; round < 40; ++round) {
        const auto& alphabet = Alphabets()[static_cast<std::size_t>(round) % Alphabets().size()];
        const std::string S1 = RandomLine(random, length(random), alphabet);
        const std::string S2 = RandomLine(random, length(random), alphabet);
        const std::string expected = reference::QuadraticKey(S1, S2);
        for (const Cutting& cutting : Cuttings()) {
            ASSERT_EQ(Fast(S1, S2, OptionsFor(cutting)), expected)
                << "round " << round << ", " << cutting;
        }
    }
}

TEST(QuadraticAgreement, WalksThatLookFarBelowTheirColumn) {
    // Long stretches where a row does not gain make the walk count far down from its column,
    // beyond the strips first recomputed for a block; S2 spans several of those leads.
    std::mt19937 random(23);
    for (const std::size_t stretch : {100, 511, 512, 513, 2049, 5000}) {
        const std::string S1 =
            RandomLine(random, 60, "ab") + std::string(3, 'c') + RandomLine(random, 60, "ab");
        const std::string S2 = RandomLine(random, 40, "ab") + std::string(stretch, 'c') +
                               RandomLine(random, 40, "abc") + "c";
        const std::string expected = reference::QuadraticKey(S1, S2);
        for (const Cutting& cutting : Cuttings()) {
            ASSERT_EQ(Fast(S1, S2, OptionsFor(cutting)), expected)
                << "stretch " << stretch << ", " << cutting;
            ASSERT_EQ(Fast(S2, S1, OptionsFor(cutting)), reference::QuadraticKey(S2, S1))
                << "stretch " << stretch << ", " << cutting;
        }
    }
}

TEST(LargeInputs, ThreadsAndStripsAroundTheSizesWhereTheSearchChangesHowItWorks) {
    // Around one thread's share of work (n times the words of a row near 2^22), around the
    // narrowest and widest strips and the shortest blocks the search picks by itself, and
    // around the lead of bits first recomputed below the walk's column: the search's own
    // choices against one thread with a single strip.
    std::mt19937 random(29);
    const std::vector<std::pair<std::size_t, std::size_t>> sizes = {
        {65'535, 4'096}, {65'536, 4'096}, {65'537, 4'097}, {63, 2'049},     {64, 2'048},
        {65, 16'385},    {3'000, 511},    {3'000, 513},    {20'000, 20'000}};
    for (const auto& [n, m] : sizes) {
        const std::string S1 = RandomLine(random, n, "ACGT");
        const std::string S2 = RandomLine(random, m, "ACGT");
        const std::string alone = Fast(S1, S2, {.threads = 1, .strip_words = m});
        EXPECT_EQ(Fast(S1, S2, lcs::SearchOptions{}), alone) << n << " x " << m;
        EXPECT_EQ(Fast(S1, S2, {.threads = 2}), alone) << n << " x " << m;
        EXPECT_EQ(Fast(S1, S2, {.threads = 3, .strip_words = 7}), alone) << n << " x " << m;
        EXPECT_EQ(Fast(S1, S2, {.levels = 3}), alone) << n << " x " << m;
        // The deepest plan, with the fewest carries, that the least budget leads to.
        EXPECT_EQ(Fast(S1, S2, {.memory = 1}), alone) << n << " x " << m;
    }
}

// The plan of the search over whole rows for two lines of 10^7 bytes, on 15 threads: a smaller
// budget takes more levels, fewer carries or no helpers and fits in it, and one too small for
// any plan takes the least of them, which here has the most levels and no helpers.
TEST(WholeRowPlan, ASmallerBudgetTakesADeeperPlanThatFitsIt) {
    constexpr std::size_t n = 10'000'000;
    constexpr std::size_t words = (n + 63) / 64;
    constexpr std::size_t kMegabyte = std::size_t{1} << 20;
    const lcs::WholeRowPlan roomy(n, words, 5, 0, {.processors = 15, .memory = 8192 * kMegabyte});
    EXPECT_EQ(roomy.levels, 3U);
    EXPECT_EQ(roomy.workers, 15U);
    std::size_t before = roomy.Bytes();
    std::size_t levels = roomy.levels;
    std::size_t strips = roomy.strips.Count();
    bool helped = roomy.helped;
    for (const std::size_t budget : {150, 100, 80, 60}) {
        const lcs::WholeRowPlan plan(n, words, 5, 0,
                                     {.processors = 15, .memory = budget * kMegabyte});
        EXPECT_LE(plan.Bytes(), budget * kMegabyte) << budget << " MB";
        EXPECT_LT(plan.Bytes(), before) << budget << " MB";
        EXPECT_TRUE(plan.levels > levels || plan.strips.Count() < strips ||
                    (helped && !plan.helped))
            << budget << " MB";
        for (std::size_t level = 1; level < plan.levels; ++level) {
            EXPECT_EQ(plan.every[level - 1] % plan.every[level], 0U) << budget << " MB";
        }
        before = plan.Bytes();
        levels = plan.levels;
        strips = plan.strips.Count();
        helped = plan.helped;
    }
    const lcs::WholeRowPlan least(n, words, 5, 0, {.processors = 15, .memory = 1});
    EXPECT_EQ(least.levels, lcs::WholeRowPlan::kMaxLevels);
    EXPECT_FALSE(least.helped);
    EXPECT_LE(least.Bytes(), before);
}

// Pairs of lines for the band: near-equal ones, ones whose only longest chains run along the
// band's edge, and random ones that make every band but the widest too narrow.
struct BandCase {
    const char* name;
    std::string S1;
    std::string S2;
    std::size_t edge = 0; // min(n, m) - L where a longest chain runs along the band's edge
};
void PrintTo(const BandCase& band_case, std::ostream* out) {
    *out << band_case.name;
}

std::vector<BandCase> BandCases() {
    std::mt19937 random(41);
    std::vector<BandCase> cases;
    for (const std::string_view alphabet : {"ab", "ACGT", "abcdefghijklmnopqrstuvwxyz"}) {
        for (const std::size_t edits : {1, 10, 60}) {
            const std::string line = RandomLine(random, 1'500, alphabet);
            cases.push_back({"edited", line, Edited(random, line, edits, alphabet)});
        }
    }
    // "x"^s + body against body + "y"^s: the body, on diagonal -s, is the only longest chain,
    // and it lies on the edge of the band that holds it; the mirror image on diagonal +s; a
    // body inside a longer line, on the edge of the band of their length difference.
    const std::string body = RandomLine(random, 900, "abc");
    for (const std::size_t shift : {1, 65, 200}) {
        cases.push_back({"shifted down", std::string(shift, 'x') + body,
                         body + std::string(shift, 'y'), shift});
        cases.push_back(
            {"shifted up", body + std::string(shift, 'y'), std::string(shift, 'x') + body, shift});
        cases.push_back({"longer line", body, std::string(shift, 'y') + body + "yy", 0});
    }
    // B + A against A + B, A and B of one length s over letters of their own: the two longest
    // chains lie on the band's two edges, s diagonals either side, and B comes first.
    for (const std::size_t length : {30, 100}) {
        const std::string A = RandomLine(random, length, "abc");
        const std::string B = RandomLine(random, length, "xyz");
        cases.push_back({"blocks swapped", B + A, A + B, length});
    }
    // A + B against A' + X + B, A' A with 40 edits and X the first 200 bytes of B each after an
    // "x": the first chain takes those in X and comes back to B's copy some rows later, so the
    // walk reads rows of a block whose bytes occur once in the other line within the band, which
    // its helpers, ahead of the walk while it waits on the blocks of A, leave to it. (Both lines
    // begin and end with "xw" and "wx" in turn, so that no end is trimmed off and "x" is in both.)
    {
        constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvw";
        const std::string A = RandomLine(random, 900, kLetters);
        const std::string B = RandomLine(random, 3'500, kLetters);
        std::string X;
        for (std::size_t i = 0; i < 200; ++i) {
            X += 'x';
            X += B[i];
        }
        cases.push_back({"copy taken late", "xw" + A + B + "wx",
                         "wx" + Edited(random, A, 40, kLetters) + X + B + "xw", 0});
    }
    cases.push_back({"random", RandomLine(random, 700, "ACGT"), RandomLine(random, 800, "ACGT")});
    cases.push_back({"random over two letters", RandomLine(random, 1'000, "ab"),
                     RandomLine(random, 300, "ab")});
    return cases;
}

class BandAgreement : public testing::TestWithParam<BandCase> {};

TEST_P(BandAgreement, EveryFirstBandGivesTheQuadraticKey) {
    const BandCase& band_case = GetParam();
    const std::string expected = reference::QuadraticKey(band_case.S1, band_case.S2);
    using Band = lcs::SearchOptions::Band;
    // Bands of half-width 1 and 3 are too narrow for all but the closest lines, and widen;
    // the band that is just wide enough; the search's own first band; and the search's own
    // choice of band or whole rows. One thread, and several over strips of 1 to 3 words.
    struct Way {
        Band band;
        std::size_t first_band;
        unsigned threads;
        std::size_t strip_words;
    };
    for (const Way& way : std::vector<Way>{{Band::always, 1, 1, 0},
                                           {Band::always, 3, 1, 0},
                                           {Band::always, band_case.edge, 1, 0},
                                           {Band::chosen, 0, 0, 0},
                                           {Band::always, 1, 3, 1},
                                           {Band::always, band_case.edge, 2, 3},
                                           {Band::always, 0, 4, 2}}) {
        const lcs::SearchOptions options{.threads = way.threads,
                                         .strip_words = way.strip_words,
                                         .band = way.band,
                                         .first_band = way.first_band};
        EXPECT_EQ(Fast(band_case.S1, band_case.S2, options), expected)
            << "first band " << way.first_band << ", threads " << way.threads;
        EXPECT_EQ(Fast(band_case.S2, band_case.S1, options),
                  reference::QuadraticKey(band_case.S2, band_case.S1))
            << "first band " << way.first_band << ", threads " << way.threads << ", lines swapped";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BandAgreement, testing::ValuesIn(BandCases()));

// Lines long enough that a narrow band's pass sweeps its full 64 rows at a time between
// checkpoints (about sqrt(n) rows apart) and across the blocks its masks are built for, held
// against whole rows, which the quadratic reference checks above. A first band far wider than
// the lines need (half-width 2,000 where they differ by at most 80) proves itself at once, and
// its walk keeps to the band of the difference it found, its blocks recomputed from the wide
// band's checkpoints, on one thread and with helpers.
TEST(LongBands, NarrowBandsGiveTheKeyOfWholeRows) {
    std::mt19937 random(47);
    using Band = lcs::SearchOptions::Band;
    for (const std::string_view alphabet : {"ACGT", "abcdefghijklmnopqrstuvwxyz0123456789"}) {
        for (const std::size_t edits : {3, 40}) {
            const std::string S1 = RandomLine(random, 30'000, alphabet);
            const std::string S2 = Edited(random, S1, edits, alphabet);
            const std::string expected = Fast(S1, S2, {.band = Band::never});
            for (const std::size_t first_band :
                 {std::size_t{1}, std::size_t{0}, std::size_t{2'000}}) {
                for (const unsigned threads : {1U, 4U}) {
                    EXPECT_EQ(
                        Fast(S1, S2,
                             {.threads = threads, .band = Band::always, .first_band = first_band}),
                        expected)
                        << alphabet << ", " << edits << " edits, first band " << first_band
                        << ", threads " << threads;
                }
            }
        }
    }
}

TEST(ExhaustiveAgreement, BandsOfEveryWidthOnShortPairs) {
    std::mt19937 random(43);
    std::uniform_int_distribution<std::size_t> length(1, 12);
    for (int round = 0; round < 3'000; ++round) {
        const auto& alphabet = Alphabets()[static_cast<std::size_t>(round) % Alphabets().size()];
        const std::string S1 = RandomLine(random, length(random), alphabet);
        const std::string S2 = round % 2 == 0 ? Edited(random, S1, 2, alphabet)
                                              : RandomLine(random, length(random), alphabet);
        const std::string expected = reference::ExhaustiveKey(S1, S2);
        for (const std::size_t first_band : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
            ASSERT_EQ(
                Fast(S1, S2, {.band = lcs::SearchOptions::Band::always, .first_band = first_band}),
                expected)
                << "round " << round << " first band " << first_band;
        }
    }
}

TEST(Progress, EachPhaseCountsUpToItsTotal) {
    std::mt19937 random(31);
    const std::string S1 = RandomLine(random, 3'000, "ACGT");
    const std::string S2 = RandomLine(random, 2'000, "ACGT");
    for (const unsigned threads : {1U, 3U}) {
        lcs::SearchProgress progress;
        std::string key;
        ASSERT_EQ(lcs::FindKey(S1, S2, key, {.threads = threads, .progress = &progress}),
                  lcs::Outcome::ok);
        EXPECT_EQ(progress.phase.load(), lcs::SearchProgress::Phase::assembling);
        EXPECT_GT(progress.total.load(), 0U);
        EXPECT_EQ(progress.done.load(), progress.total.load()) << threads << " threads";
    }
}

TEST(LargeInputs, BandsSweptInSegmentsOfTheRowsGiveTheKeyOfOneThread) {
    // A band too narrow to share its rows' words is swept in segments of the rows, each but the
    // first from a made-up row and then again until it agrees. The rows are swept from the end
    // of S1, so the first segment holds its end. Near-equal lines, whose segments soon agree;
    // lines random but for their ends, whose band looks wide enough from the first segment while
    // the others never agree; and random lines, whose pass stops at the second segment.
    std::mt19937 random(53);
    using Band = lcs::SearchOptions::Band;
    const std::string end = RandomLine(random, 60'000, "ACGT");
    const std::string line = RandomLine(random, 120'000, "ACGT");
    struct Case {
        const char* name;
        std::string S1;
        std::string S2;
    };
    for (const Case& lines :
         {Case{"near-equal", line, Edited(random, line, 300, "ACGT")},
          Case{"random but the ends", RandomLine(random, 60'000, "ACGT") + end,
               RandomLine(random, 60'000, "ACGT") + Edited(random, end, 20, "ACGT")},
          Case{"random", RandomLine(random, 100'000, "ACGT"),
               RandomLine(random, 100'000, "ACGT")}}) {
        const std::string expected = Fast(lines.S1, lines.S2, {.band = Band::never});
        for (const unsigned threads : {2U, 3U, 15U}) {
            EXPECT_EQ(Fast(lines.S1, lines.S2,
                           {.threads = threads, .band = Band::always, .first_band = 900}),
                      expected)
                << lines.name << ", " << threads << " threads";
        }
    }
}

TEST(LargeInputs, BandsSharedByThreadsGiveTheKeyOfOneThread) {
    // Thousands of strips climbed through by the band, and hundreds of blocks recomputed
    // ahead of the walk: where a hand-over between threads loses a carry, a mask or a row.
    // More threads than processors hold some of them up between their steps.
    std::mt19937 random(47);
    using Band = lcs::SearchOptions::Band;
    for (const auto& [length, edits, alphabet] :
         std::vector<std::tuple<std::size_t, std::size_t, std::string_view>>{
             {200'000, 600, "ACGT"}, {150'000, 3'000, "abcdefghijklmnopqrstuvwxyz"}}) {
        const std::string S1 = RandomLine(random, length, alphabet);
        const std::string S2 = Edited(random, S1, edits, alphabet);
        const std::string alone = Fast(S1, S2, {.threads = 1, .band = Band::always});
        EXPECT_EQ(Fast(S1, S2, {.band = Band::never}), alone);
        for (int round = 0; round < 3; ++round) {
            for (const auto& [threads, strip_words] :
                 std::vector<std::pair<unsigned, std::size_t>>{{0, 0}, {3, 1}, {8, 2}, {40, 0}}) {
                EXPECT_EQ(
                    Fast(S1, S2,
                         {.threads = threads, .strip_words = strip_words, .band = Band::always}),
                    alone)
                    << length << " bytes, " << threads << " threads, strips of " << strip_words;
            }
        }
    }
}

TEST(LargeInputs, WalksWhoseColumnChangesSpeedGiveTheKeyOfOneLevel) {
    // Helpers compute the first level of checkpoints for the coarse blocks ahead of the walk,
    // in the strips where they expect its column from how fast it has moved so far. Lines
    // whose column first crawls and then races, or the other way round, make those guesses
    // miss above and below it; lines of two halves that only cross-match make the walk pass
    // over whole blocks without a look. One level of checkpoints, on one thread, has neither
    // helpers nor carries kept between the strips' boundaries.
    std::mt19937 random(59);
    struct Case {
        const char* name;
        std::string S1;
        std::string S2;
    };
    const auto line = [&](std::size_t length, std::string_view alphabet) {
        return RandomLine(random, length, alphabet);
    };
    for (const Case& lines :
         {Case{"crawls, then races", line(40'000, "ab") + line(40'000, "cd"),
               line(8'000, "ab") + line(72'000, "cd")},
          Case{"races, then crawls", line(40'000, "ab") + line(40'000, "cd"),
               line(72'000, "ab") + line(8'000, "cd")},
          Case{"halves that cross-match", line(30'000, "cd") + line(30'000, "ab"),
               line(30'000, "ab") + line(30'000, "cd")}}) {
        const std::string expected = Fast(lines.S1, lines.S2, {.levels = 1, .threads = 1});
        // Two levels (the search's own choice here), and three and six, whose first level the
        // helpers compute without fine carries.
        for (const std::size_t levels : {std::size_t{0}, std::size_t{3}, std::size_t{6}}) {
            for (const unsigned threads : {0U, 3U}) {
                EXPECT_EQ(Fast(lines.S1, lines.S2, {.levels = levels, .threads = threads}),
                          expected)
                    << lines.name << ", " << threads << " threads, levels " << levels;
            }
        }
    }
}

// Whether the band proves itself, and at which width, is decided the same way on any number
// of threads: the bands tried, the rows each pass swept, and where the Key was found are the
// same on 1, 2, 3 and 8 threads (the passes share their rows in segments, or their words in
// strips, in different ways on each). The first pair is two lines of 30,000 random ACGT bytes
// with a block of 1,000 moved and one byte changed, which the band once held on one thread and
// gave up on more; then near-equal lines over 26 letters with 53 edits in one place, over 253
// byte values with 152 edits near the start, with edits all along, and random lines.
struct CourseCase {
    const char* name;
    std::string S1;
    std::string S2;
};
void PrintTo(const CourseCase& course_case, std::ostream* out) {
    *out << course_case.name;
}

CourseCase MovedBlockFixture() {
    std::ifstream in(NEW_TEST_FIXTURES "/band-gives-up-on-threads.Input.TXT", std::ios::binary);
    CourseCase lines{"a moved block (fixture)", {}, {}};
    std::getline(in, lines.S1);
    std::getline(in, lines.S2);
    return lines;
}

std::vector<CourseCase> CourseCases() {
    std::mt19937 random(67);
    std::vector<CourseCase> cases{MovedBlockFixture()};
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    {
        const std::string line = RandomLine(random, 300'000, kLetters);
        std::string edited = line;
        const std::string middle = Edited(random, line.substr(150'000, 200), 53, kLetters);
        edited.replace(150'000, 200, middle);
        // Ends that differ, so that the lines are searched whole.
        cases.push_back(
            {"26 letters, 53 edits in one place", "x" + line + "y", "y" + edited + "x"});
    }
    {
        std::string bytes;
        for (int b = 1; b <= 253; ++b) {
            bytes += static_cast<char>(b == '\n' || b == '\r' || b == 0x1a ? 254 : b);
        }
        const std::string line = RandomLine(random, 300'000, bytes);
        std::string edited = line;
        edited.replace(1'000, 600, Edited(random, line.substr(1'000, 600), 152, bytes));
        cases.push_back(
            {"253 byte values, 152 edits near the start", "x" + line + "y", "y" + edited + "x"});
    }
    {
        const std::string line = RandomLine(random, 200'000, "ACGT");
        cases.push_back({"edits all along", line, Edited(random, line, 400, "ACGT")});
    }
    cases.push_back(
        {"random lines", RandomLine(random, 50'000, "ACGT"), RandomLine(random, 50'000, "ACGT")});
    return cases;
}

class BandCourse : public testing::TestWithParam<CourseCase> {};

TEST_P(BandCourse, IsTheSameOnAnyNumberOfThreads) {
    const CourseCase& lines = GetParam();
    ASSERT_FALSE(lines.S1.empty());
    lcs::SearchCourse alone;
    const std::string key = Fast(lines.S1, lines.S2, {.threads = 1, .course = &alone});
    EXPECT_GT(alone.passes, 0U);
    for (const unsigned threads : {2U, 3U, 8U}) {
        lcs::SearchCourse course;
        EXPECT_EQ(Fast(lines.S1, lines.S2, {.threads = threads, .course = &course}), key)
            << threads << " threads";
        EXPECT_EQ(course, alone) << threads << " threads: " << course.passes << " passes, "
                                 << (course.in_band ? "in a band" : "whole rows") << ", against "
                                 << alone.passes << ", "
                                 << (alone.in_band ? "in a band" : "whole rows");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BandCourse, testing::ValuesIn(CourseCases()));

TEST(LargeInputs, EqualLinesOfOneLetterGiveTheWholeLine) {
    // Far beyond any 16-bit count: 40,000 letters, 1.6 * 10^9 matches.
    const std::string line(40'000, 'a');
    EXPECT_EQ(Fast(line, line), line);
}

TEST(LargeInputs, ShiftedCopyKeepsAllButTheShiftedPart) {
    std::mt19937 random(3);
    const std::string body = RandomLine(random, 20'000, "abcdefghijklmnopqrstuvwxyz");
    // "x" + body against body + "y": the body itself is the only longest chain.
    EXPECT_EQ(Fast("x" + body, body + "y"), body);
}

} // namespace
