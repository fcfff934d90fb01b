// The counting core, fed the same bytes through buffers of many sizes and through each back
// end that classifies its blocks (one that this build or this processor lacks is reported as
// not run), with the input falling differently across block and buffer edges each time. Every way
// must agree with a plain reading of the counting rules, one character at a time
// (reference/declsize_reference.h).
#include "declsize.h"
#include "declsize_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using declsize::BackEnd;
using declsize::Count;
using declsize::CountDeclarations;
using declsize::Outcome;
using reference::PlainReading;

// ---------------------------------------------------------------------------------------
// Inputs.

// C-like text from a fixed seed: keywords and words that begin with them, names, numbers,
// the punctuation the counter acts on, strings with escapes, CR LF and lone CR and LF, bytes
// above 127, long words, now and then a Ctrl-Z, and with `huge` a number so large that a
// total soon overflows.
std::string RandomInput(std::mt19937& random, int tokens, bool huge) {
    static const std::vector<std::string> kTokens = {
        "typedef", "struct", "union",   "unsigned",  "signed", "long", "short", "enum", "int",
        "char",    "double", "integer", "longitude", "in",     "lo",   "t",     "uns",  "float",
        "x",       "abc",    "_n",      "9int",      "Int",    "0",    "5",     "12",   "32768",
        "-3",      "+2",     ",",       ",",         ";",      ";",    ";",     "[",    "[",
        "]",       "{",      "}",       "(",         ")",      "=",    "*",     "\"",   "\"",
        "\\",      "'",      " ",       " ",         " ",      "  ",   "\t",    "\r\n", "\r\n",
        "\n",      "\r",     "\x80",    "\xff"};
    std::uniform_int_distribution<std::size_t> pick(0, kTokens.size() - 1);
    std::uniform_int_distribution<int> rare(0, 999);
    std::string text;
    for (int i = 0; i < tokens; ++i) {
        const int roll = rare(random);
        if (roll == 0 && huge) {
            text += "9223372036854775807";
        } else if (roll < 4) {
            text += std::string(20 + rare(random) % 60, 'w');
        } else {
            text += kTokens[pick(random)];
        }
    }
    if (rare(random) < 100) {
        text.insert(text.size() - text.size() / 8, 1, '\x1a');
    }
    return text;
}

const std::vector<std::size_t> kBufferSizes = {
    1, 2, 3, 7, 8, 9, 63, 64, 65, 71, 72, 73, 100, 127, 128, 129, 1000, 4096, 65536, 1 << 20};

std::string Printable(std::string_view bytes) {
    std::string shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\') {
            shown += c;
        } else {
            static const char* kHex = "0123456789abcdef";
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
    }
    return shown;
}

const char* NameOf(BackEnd backEnd) {
    switch (backEnd) {
    case BackEnd::portable:
        return "portable";
    case BackEnd::sse2:
        return "SSE2";
    case BackEnd::avx2:
        return "AVX2";
    }
    return "?";
}

} // namespace

// How a back end shows in a test's name and messages.
namespace declsize {
void PrintTo(BackEnd backEnd, std::ostream* out) {
    *out << NameOf(backEnd);
}
} // namespace declsize

namespace {

// The same inputs through each back end in turn; one that this build or this processor
// cannot run is reported as not run.
class EachBackEnd : public ::testing::TestWithParam<BackEnd> {
  protected:
    void SetUp() override {
        const std::vector<BackEnd> available = declsize::BackEnds();
        if (std::find(available.begin(), available.end(), GetParam()) == available.end()) {
            GTEST_SKIP() << NameOf(GetParam())
                         << " not run: this build or this processor does not have it";
        }
    }

    // Every buffer size gives the plain reading's outcome, trace and total. Returns false at
    // the first difference, so that one bad input reports once.
    static bool Agrees(const std::string& input) {
        const Count expected = PlainReading(input).Run();
        for (const std::size_t size : kBufferSizes) {
            const Count got = CountDeclarations(input, size, GetParam());
            const bool same = got.outcome == expected.outcome && got.trace == expected.trace &&
                              (expected.outcome != Outcome::ok || got.total == expected.total);
            EXPECT_TRUE(same) << NameOf(GetParam()) << ", buffer size " << size << ", input \""
                              << Printable(input) << "\"\n  total " << got.total << " expected "
                              << expected.total << "\n  trace \"" << Printable(got.trace)
                              << "\"\n  expected \"" << Printable(expected.trace) << "\"";
            if (!same) {
                return false;
            }
        }
        return true;
    }
};

// Every back end, but only the portable one in the build made without vector code.
#if defined(DECLSIZE_PORTABLE)
constexpr std::array kBackEnds = {BackEnd::portable};
#else
constexpr std::array kBackEnds = {BackEnd::portable, BackEnd::sse2, BackEnd::avx2};
#endif

INSTANTIATE_TEST_SUITE_P(BackEnds, EachBackEnd, ::testing::ValuesIn(kBackEnds),
                         [](const ::testing::TestParamInfo<BackEnd>& info) {
                             return std::string(NameOf(info.param));
                         });

// A build for x86 has the vector back ends whatever its compiler and optimisation (so that
// the coverage and fuzz builds check the code that ships), and runs AVX2 wherever the
// processor has it; a portable build has only the portable one.
TEST(BackEnds, EveryBackEndTheBuildAndProcessorCanRun) {
    std::vector<BackEnd> expected;
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && !defined(DECLSIZE_PORTABLE)
    if (__builtin_cpu_supports("avx2")) {
        expected.push_back(BackEnd::avx2);
    }
    expected.push_back(BackEnd::sse2);
#endif
    expected.push_back(BackEnd::portable);
    EXPECT_EQ(declsize::BackEnds(), expected);
}

// A buffer size far beyond the input, up to the largest a size can be, still gives the
// result: the scanner never needs more buffer than there is input.
TEST(BufferSizes, HugeBufferSizesGiveTheSameResult) {
    const std::string input = "long a, double b; int c[3];";
    const Count expected = PlainReading(input).Run();
    constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max();
    for (const std::size_t size : {kLargest, kLargest - 71, kLargest - 72, std::size_t{1} << 40}) {
        const Count got = CountDeclarations(input, size);
        EXPECT_EQ(got.outcome, Outcome::ok) << "buffer size " << size;
        EXPECT_EQ(got.total, expected.total) << "buffer size " << size;
        EXPECT_EQ(got.trace, expected.trace) << "buffer size " << size;
    }
}

TEST_P(EachBackEnd, SmallRandomInputsAgreeWithPlainReading) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> length(0, 400);
    for (int i = 0; i < 400; ++i) {
        Agrees(RandomInput(random, length(random), true));
    }
}

TEST_P(EachBackEnd, LargeRandomInputsAgreeWithPlainReading) {
    std::mt19937 random(77);
    for (int i = 0; i < 4; ++i) {
        Agrees(RandomInput(random, 60000, false));
    }
}

// The bytes that the block searches hand back to the byte-at-a-time readers (a quote, a CR
// inside a word, a Ctrl-Z), and keywords, placed at every distance from the start of the
// input, so that each lands on every place of a block and across a block's end.
TEST_P(EachBackEnd, AwkwardBytesAtEveryPlace) {
    const std::vector<std::string> snippets = {
        "lo\rng a; i\"x\"nt b;",
        "ab\"s\\\"\" char c[2]; unsigned\r\nu;",
        "x\"int\"int y; in\rt z;",
        "uns\r\rigned q; long\x1a int r;",
        "struct{long int a,b;}v; double\r\n d[3];",
        "unsig\"\"ned a; doubl\re b; typede\"x\"f unsigne\r\rd c;",
    };
    for (const std::string& snippet : snippets) {
        for (int shift = 0; shift < 140; ++shift) {
            const std::string spaces(static_cast<std::size_t>(shift), ' ');
            std::string word(static_cast<std::size_t>(shift), 'z');
            if (!word.empty()) {
                word.back() = ';';
            }
            if (!Agrees(spaces + snippet + spaces) || !Agrees(word + snippet)) {
                return;
            }
        }
    }
}

// Each byte that makes the text differ from the raw bytes or that a string turns on, placed at
// the last two places of a block and the first two of the next, inside and beside keyword
// candidates, after a space or inside a word.
TEST_P(EachBackEnd, SpecialBytesAtBlockEdges) {
    const std::vector<std::string> specials = {"\r", "\"", "\\\"", "\\\r\"", "\x1a"};
    // '@' marks where the special byte goes.
    const std::vector<std::string> contexts = {
        "@int a; char b[2];",       "i@nt a; long c;",  "in@t a; \"x\" long b;",
        "long@ int c[3];",          "long lo@ng d, e;", "x\"@\" int d;",
        "\"a@\" int e; \"\"int f;", "unsigned @g, h;",  "char i[@4], j;",
        "double k@;int l;",         "s\"\"@hort m;",    "@\"int n;\" int o;",
    };
    for (const std::string& special : specials) {
        for (const std::string& context : contexts) {
            const std::size_t mark = context.find('@');
            const std::string filled = context.substr(0, mark) + special + context.substr(mark + 1);
            for (std::size_t place = 62; place <= 65; ++place) {
                for (const char filler : {' ', 'w', ';'}) {
                    std::string input(place - mark, filler);
                    if (!Agrees(input + filled) || !Agrees("int z;" + input.substr(6) + filled)) {
                        return;
                    }
                }
            }
        }
    }
}

// Bracket numbers are read straight from the block when they are short and plain. Numbers of
// one to nine digits, each followed by every kind of byte the reading after a number treats
// differently (one that ends the declarator, one that the counter would act on, CR, Ctrl-Z),
// with the bracket on each side of a block's end, must all read as the plain reading does.
TEST_P(EachBackEnd, BracketNumbersOfEveryLengthAcrossBlockEdges) {
    const std::string digits = "123456789";
    for (std::size_t length = 1; length <= digits.size(); ++length) {
        for (const std::string after : {"]", ",", ";", "[2]", "\r]", "\r;", "\x1a", " ]", "x"}) {
            const std::string declaration =
                "int a[" + digits.substr(0, length) + after + ", b[7][0" + after + "; char c;";
            for (std::size_t place = 50; place <= 66; ++place) {
                if (!Agrees(std::string(place, ' ') + declaration)) {
                    return;
                }
            }
        }
    }
}

TEST_P(EachBackEnd, EveryKeywordOnEitherSideOfABufferEdge) {
    for (const std::string keyword :
         {"typedef x; ", "struct x; ", "union x; ", "unsigned x; ", "signed x; ", "long x; ",
          "short x; ", "enum x; ", "int x; ", "char x; ", "double x; "}) {
        for (int shift = 0; shift < 80; ++shift) {
            std::string input(200 + static_cast<std::size_t>(shift), ' ');
            for (int i = 0; i < 40; ++i) {
                input += keyword;
            }
            if (!Agrees(input)) {
                return;
            }
        }
    }
}

} // namespace
