// Every variant of the word kernel that this build holds and this processor runs, against a
// plain bit-by-bit reference of the recurrence V' = (V + (V & M)) | (V & ~M): random rows of
// up to 17 vectors of eight words swept whole and in strips with the carries handed on, 1 to 4
// fused steps, every row kept or only the last; carries that run from every word to every
// later one; rows of up to six words held through up to 64 steps; and the population count.
// A variant the processor lacks is listed as not run.
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace lcs {
// Names a variant in the tests' output.
void PrintTo(const KernelVariant& variant, std::ostream* out) {
    *out << variant.name;
}
} // namespace lcs

namespace {

using lcs::Word;
using Row = std::vector<Word>;

// One step over a whole row, one bit at a time from the lowest.
Row ReferenceStep(const Row& v, const Row& mask, bool& carry) {
    Row next(v.size(), 0);
    for (std::size_t q = 0; q < v.size() * lcs::kWordBits; ++q) {
        const std::size_t w = q / lcs::kWordBits;
        const Word bit = Word{1} << (q % lcs::kWordBits);
        const bool vq = (v[w] & bit) != 0;
        const bool mq = (mask[w] & bit) != 0;
        const bool uq = vq && mq;
        const bool sum = vq != (uq != carry);
        carry = (vq && uq) || (vq && carry) || (uq && carry);
        if (sum || (vq && !mq)) {
            next[w] |= bit;
        }
    }
    return next;
}

// Words of the shapes that make carries run far: all ones, none, one bit, the top bit, and
// random ones.
Word AnyWord(std::mt19937_64& random) {
    const Word bits = random();
    switch (bits % 6) {
    case 0:
        return ~Word{0};
    case 1:
        return 0;
    case 2:
        return Word{1} << (random() % lcs::kWordBits);
    case 3:
        return Word{1} << (lcs::kWordBits - 1);
    default:
        return random();
    }
}

Row AnyRow(std::mt19937_64& random, std::size_t words) {
    Row row(words);
    std::generate(row.begin(), row.end(), [&] { return AnyWord(random); });
    return row;
}

// Cuts 0 .. words into one to four strips of random widths, some of them empty.
std::vector<std::size_t> AnyStrips(std::mt19937_64& random, std::size_t words) {
    std::vector<std::size_t> cuts{0, words};
    const std::size_t extra = random() % 4;
    for (std::size_t c = 0; c < extra; ++c) {
        cuts.push_back(random() % (words + 1));
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

class KernelVariants : public testing::TestWithParam<lcs::KernelVariant> {};

std::vector<lcs::KernelVariant> VariantsThatRunHere() {
    std::vector<lcs::KernelVariant> here;
    for (const lcs::KernelVariant& variant : lcs::KernelVariants()) {
        if (variant.runs_here()) {
            here.push_back(variant);
        }
    }
    return here;
}

TEST_P(KernelVariants, SweepsGiveTheReferenceRowsAndCarriesWholeAndInStrips) {
    const lcs::KernelVariant& kernel = GetParam();
    std::mt19937_64 random(9);
    constexpr Word kUntouched = 0x5a5a5a5a5a5a5a5a;
    for (int trial = 0; trial < 3000; ++trial) {
        // Mostly short rows, where the strips' ends and the short vectors meet.
        const std::size_t words = 1 + (trial % 3 == 0 ? random() % 136 : random() % 20);
        const std::size_t steps = 1 + random() % lcs::kFusedSteps;
        const bool keep_each = random() % 2 == 0;
        const bool in_place = !keep_each && random() % 2 == 0;
        const Row start = AnyRow(random, words);
        std::vector<Row> masks;
        lcs::Carries carries{};
        std::array<bool, lcs::kFusedSteps> expected_carries{};
        for (std::size_t s = 0; s < steps; ++s) {
            masks.push_back(AnyRow(random, words));
            expected_carries[s] = random() % 2 == 1;
            carries[s] = expected_carries[s] ? 1 : 0;
        }
        std::vector<Row> expected;
        Row row = start;
        for (std::size_t s = 0; s < steps; ++s) {
            row = ReferenceStep(row, masks[s], expected_carries[s]);
            expected.push_back(row);
        }

        // Each kept row has a gap after it that no sweep may touch.
        const std::size_t stride = words + 2;
        Row from = start;
        Row to(lcs::kFusedSteps * stride, kUntouched);
        Word* const target = in_place ? from.data() : to.data();
        const lcs::SomeSweep sweep =
            keep_each ? kernel.sweep_keeping_each : kernel.sweep_keeping_last;
        const std::vector<std::size_t> cuts = AnyStrips(random, words);
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            const std::size_t first = cuts[c];
            std::vector<const Word*> strip_masks;
            for (const Row& mask : masks) {
                strip_masks.push_back(mask.data() + first);
            }
            sweep(from.data() + first, target + first, stride, strip_masks, cuts[c + 1] - first,
                  carries);
        }

        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << ": " << words << " words, " << steps << " steps, "
                     << cuts.size() - 1 << " strips" << (keep_each ? ", keeping each" : "")
                     << (in_place ? ", in place" : ""));
        for (std::size_t s = 0; s < steps; ++s) {
            EXPECT_EQ(carries[s], static_cast<lcs::Carry>(expected_carries[s] ? 1 : 0))
                << "carry out of step " << s;
        }
        if (in_place) {
            EXPECT_EQ(from, expected.back());
        } else {
            const std::size_t kept = keep_each ? steps : 1;
            for (std::size_t k = 0; k < kept; ++k) {
                const Row got(to.begin() + static_cast<std::ptrdiff_t>(k * stride),
                              to.begin() + static_cast<std::ptrdiff_t>(k * stride + words));
                EXPECT_EQ(got, keep_each ? expected[k] : expected.back()) << "row " << k;
            }
            for (std::size_t at = 0; at < to.size(); ++at) {
                if (at % stride >= words || at / stride >= kept) {
                    ASSERT_EQ(to[at], kUntouched) << "word " << at << " written";
                }
            }
            EXPECT_EQ(from, start) << "the row swept from was changed";
        }
    }
}

// A carry born in word `born` (the top bits of row and mask set) runs through all-ones words
// (no mask bits) and stops in word `stops` (all clear), or runs out of the row: for every pair
// of words of rows up to 17 vectors long, so that it crosses every lane and vector boundary.
TEST_P(KernelVariants, CarriesRunFromEveryWordToEveryLaterOne) {
    const lcs::KernelVariant& kernel = GetParam();
    constexpr Word kTop = Word{1} << (lcs::kWordBits - 1);
    for (const std::size_t words : {std::size_t{8}, std::size_t{17}, std::size_t{136}}) {
        for (std::size_t born = 0; born < words; ++born) {
            for (std::size_t stops = born + 1; stops <= words; ++stops) {
                Row row(words, 0);
                Row mask(words, ~Word{0});
                row[born] = kTop;
                mask[born] = kTop;
                for (std::size_t w = born + 1; w < stops; ++w) {
                    row[w] = ~Word{0};
                    mask[w] = 0;
                }
                bool expected_carry = false;
                const Row expected = ReferenceStep(row, mask, expected_carry);
                lcs::Carries carries{};
                const std::array<const Word*, 1> masks{mask.data()};
                kernel.sweep_keeping_last(row.data(), row.data(), 0, masks, words, carries);
                ASSERT_EQ(row, expected)
                    << words << " words, born in " << born << ", stops in " << stops;
                ASSERT_EQ(carries[0], expected_carry ? 1 : 0);
            }
        }
    }
}

TEST_P(KernelVariants, HeldSweepsGiveTheReferenceRows) {
    const lcs::KernelVariant& kernel = GetParam();
    std::mt19937_64 random(11);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::size_t words = 1 + trial % kernel.most_held_words;
        const std::size_t steps = trial % 7 == 0 ? lcs::kWordBits : 1 + random() % lcs::kWordBits;
        // Every fifth trial a row of all ones and masks with no match above their lowest word,
        // so that each step's carry runs through every word of the row.
        const bool carries_run_through = trial % 5 == 0;
        // Every third trial takes a carry into each step and gives one out of it, as a strip
        // of a wider row does.
        const bool carried = trial % 3 == 0;
        Row row = carries_run_through ? Row(words + 1, ~Word{0}) : AnyRow(random, words + 1);
        const Word above = row[words]; // never touched
        std::vector<Row> masks;
        std::vector<const Word*> step_masks;
        std::vector<lcs::Carry> carries;
        for (std::size_t s = 0; s < steps; ++s) {
            masks.push_back(AnyRow(random, words));
            if (carries_run_through) {
                std::fill(masks.back().begin() + 1, masks.back().end(), 0);
            }
            if (carried) {
                carries.push_back(static_cast<lcs::Carry>(random() % 2));
            }
        }
        Row expected(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(words));
        std::vector<lcs::Carry> expected_carries;
        for (std::size_t s = 0; s < steps; ++s) {
            bool carry = carried && carries[s] != 0; // without carries none comes in
            expected = ReferenceStep(expected, masks[s], carry);
            expected_carries.push_back(static_cast<lcs::Carry>(carry));
            step_masks.push_back(masks[s].data());
        }
        kernel.sweep_held(row.data(), words, step_masks, carries);
        ASSERT_EQ(Row(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(words)), expected)
            << "trial " << trial << ", " << words << " words, " << steps << " steps";
        ASSERT_EQ(row[words], above);
        if (carried) {
            ASSERT_EQ(carries, expected_carries) << "trial " << trial << ", " << words << " words";
        }
    }
}

TEST_P(KernelVariants, MatchWordsSetTheBitsOfTheirBytes) {
    const lcs::KernelVariant& kernel = GetParam();
    std::mt19937_64 random(12);
    for (int trial = 0; trial < 300; ++trial) {
        // Lines over few bytes and over all of them; byte values 0 and 255 among them.
        const std::size_t values = trial % 2 == 0 ? 4 : 256;
        std::string S2(lcs::kWordBits * (1 + random() % 12) + random() % lcs::kWordBits, '\0');
        for (char& c : S2) {
            c = static_cast<char>(random() % values);
        }
        std::vector<unsigned char> all(256);
        for (std::size_t c = 0; c < all.size(); ++c) {
            all[c] = static_cast<unsigned char>(c);
        }
        std::shuffle(all.begin(), all.end(), random);
        const std::size_t bytes =
            1 + random() % std::min<std::size_t>(kernel.most_matched_bytes, all.size());
        const std::span<const unsigned char> byte_of(all.data(), bytes);
        const std::size_t whole = S2.size() / lcs::kWordBits;
        const std::size_t first = random() % whole;
        const std::size_t end = first + 1 + random() % (whole - first);
        const std::size_t span = end - first + random() % 3;
        constexpr Word kUntouched = 0x5a5a5a5a5a5a5a5a;
        Row masks((bytes + 1) * span, kUntouched);
        kernel.match_words(S2, byte_of, first, end, masks.data(), span);
        for (std::size_t s = 0; s <= bytes; ++s) {
            for (std::size_t w = 0; w < span; ++w) {
                Word expected = kUntouched;
                if (s > 0 && first + w < end) {
                    expected = 0;
                    for (std::size_t r = 0; r < lcs::kWordBits; ++r) {
                        const auto c = static_cast<unsigned char>(
                            S2[S2.size() - 1 - lcs::kWordBits * (first + w) - r]);
                        expected |= static_cast<Word>(c == byte_of[s - 1]) << r;
                    }
                }
                ASSERT_EQ(masks[s * span + w], expected)
                    << "trial " << trial << ", byte " << s << ", word " << first + w;
            }
        }
    }
}

TEST_P(KernelVariants, NoMasksLeaveTheRowAndCarriesAsTheyAre) {
    const lcs::KernelVariant& kernel = GetParam();
    Row row{1, 2, 3};
    lcs::Carries carries{1, 0, 1, 0};
    kernel.sweep_keeping_last(row.data(), row.data(), 0, {}, row.size(), carries);
    kernel.sweep_keeping_each(row.data(), row.data(), 0, {}, row.size(), carries);
    EXPECT_EQ(row, (Row{1, 2, 3}));
    EXPECT_EQ(carries, (lcs::Carries{1, 0, 1, 0}));
}

TEST(SetBits, CountsEveryBitOfTheWordsAsked) {
    std::mt19937_64 random(4);
    for (std::size_t words = 0; words <= 70; ++words) {
        const Row row = AnyRow(random, words + 1);
        std::size_t expected = 0;
        for (std::size_t q = 0; q < words * lcs::kWordBits; ++q) {
            expected += (row[q / lcs::kWordBits] >> (q % lcs::kWordBits)) & 1;
        }
        EXPECT_EQ(lcs::SetBits(row.data(), words), expected) << words << " words";
    }
}

// Says which variants of this build the processor does not run, so that a run on a processor
// without them shows what it did not test.
class NotRunVariants : public testing::Environment {
  public:
    void SetUp() override {
        for (const lcs::KernelVariant& variant : lcs::KernelVariants()) {
            if (!variant.runs_here()) {
                std::printf("kernel variant %s: not run, this processor lacks it\n", variant.name);
            }
        }
    }
};
const testing::Environment* const kNotRunVariants =
    testing::AddGlobalTestEnvironment(std::make_unique<NotRunVariants>().release());

INSTANTIATE_TEST_SUITE_P(ThisProcessor, KernelVariants, testing::ValuesIn(VariantsThatRunHere()),
                         [](const testing::TestParamInfo<lcs::KernelVariant>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) {
                                     return std::isalnum(static_cast<unsigned char>(c)) == 0;
                                 },
                                 '_');
                             return name;
                         });

} // namespace
