// The counting core, fed the same bytes through buffers of many sizes. Small buffers keep the
// core on its byte-at-a-time readers; larger ones let its block searches run, with the input
// falling differently across block and buffer edges each time. Every way must agree with a
// plain reading of the counting rules, one character at a time, written out below.
#include "declsize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using declsize::Count;
using declsize::CountDeclarations;
using declsize::Outcome;

// ---------------------------------------------------------------------------------------
// The rules, read one character at a time from the text as a text-mode reader sees it.

class PlainReading {
  public:
    explicit PlainReading(std::string_view bytes) {
        for (const char c : bytes) {
            if (c == '\x1a') {
                break;
            }
            if (c != '\r') {
                text_ += c;
            }
        }
    }

    Count Run() {
        Count result;
        try {
            for (;;) {
                const int keyword = ReadNextSymbol();
                if (keyword < 0) {
                    break;
                }
                if (keyword >= 3 && keyword <= 6) {
                    Modifier(keyword, result.trace);
                } else if (keyword >= 7) {
                    Type(keyword);
                }
                if (exhausted_) {
                    break;
                }
            }
            result.total = total_;
        } catch (const Overflow&) {
            result.outcome = Outcome::total_too_large;
        }
        return result;
    }

  private:
    struct Overflow {};

    static constexpr const char* kKeywords[] = {"typedef", "struct", "union", "unsigned",
                                                "signed",  "long",   "short", "enum",
                                                "int",     "char",   "double"};

    static bool IsWord(int c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    }

    static std::int64_t Add(std::int64_t a, std::int64_t b) {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(a, b, &sum)) {
            throw Overflow{};
        }
        return sum;
    }

    static std::int64_t Times(std::int64_t a, std::int64_t b) {
        std::int64_t product = 0;
        if (__builtin_mul_overflow(a, b, &product)) {
            throw Overflow{};
        }
        return product;
    }

    int Get() {
        if (at_ < text_.size()) {
            return static_cast<unsigned char>(text_[at_++]);
        }
        exhausted_ = true;
        return -1;
    }

    int Peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }

    int MatchKeyword(const std::string& word) const {
        for (int k = 0; k < 11; ++k) {
            if (word == kKeywords[k]) {
                return k;
            }
        }
        return -1;
    }

    int ReadNextSymbol() {
        std::string word;
        for (;;) {
            const int c = Get();
            if (c < 0) {
                return -1;
            }
            if (c == '"') {
                int before = c;
                for (;;) {
                    const int d = Get();
                    if (d < 0) {
                        break;
                    }
                    const bool closes = d == '"' && before != '\\';
                    before = d;
                    if (closes) {
                        break;
                    }
                }
            } else if (IsWord(c)) {
                word += static_cast<char>(c);
                if (const int k = MatchKeyword(word); k >= 0) {
                    return k;
                }
            } else {
                word.clear();
            }
            if (exhausted_) {
                return -1;
            }
        }
    }

    // The number after '[', then one character discarded: what the bracket adds.
    std::int64_t Bracket() {
        while (Peek() == ' ' || (Peek() >= '\t' && Peek() <= '\r')) {
            Get();
        }
        bool negative = false;
        if (Peek() == '+' || Peek() == '-') {
            negative = Get() == '-';
        }
        std::int64_t value = 0;
        bool digits = false;
        while (Peek() >= '0' && Peek() <= '9') {
            const int digit = Get() - '0';
            value = Add(Times(value, 10), negative ? -digit : digit);
            digits = true;
        }
        Get();
        return digits && value > 0 ? value : 0;
    }

    // One character of a declaration as the counter sees it; true at its semicolon.
    bool Declarator(int c, std::int64_t& count, bool& didArray) {
        if (c == ',') {
            count = didArray ? count : Add(count, 1);
            didArray = false;
        } else if (c == ';') {
            count = didArray ? count : Add(count, 1);
            return true;
        } else if (c == '[') {
            count = Add(count, Bracket());
            didArray = true;
        }
        return false;
    }

    void Type(int type) {
        static constexpr std::int64_t kSize[] = {0, 0, 0, 2, 2, 4, 2, 2, 2, 1, 8};
        std::int64_t count = 0;
        bool didArray = false;
        for (int c = Get(); c >= 0; c = Get()) {
            if (Declarator(c, count, didArray)) {
                break;
            }
        }
        total_ = Add(total_, Times(count, kSize[type]));
    }

    void Modifier(int modifier, std::string& trace) {
        if (modifier == 4) {
            modifier = 3;
        }
        std::int64_t tsize = modifier == 5 ? 4 : 2;
        std::int64_t count = 0;
        bool didArray = false;
        std::string word;
        for (int c = Get(); c >= 0; c = Get()) {
            if (IsWord(c)) {
                word += static_cast<char>(c);
                const int k = MatchKeyword(word);
                if (k < 0) {
                    continue;
                }
                std::int64_t t = total_;
                Type(k);
                t = total_ - t;
                tsize = (k == 8 && modifier == 5)    ? 1
                        : (k == 10 && modifier == 5) ? 9
                        : (k == 10 && modifier == 6) ? 7
                                                     : 0;
                if (k == 10) {
                    t /= 8;
                }
                Traced(Times(t, tsize), trace);
                break;
            }
            word.clear();
            tsize = modifier == 5 ? 4 : 2;
            if (Declarator(c, count, didArray)) {
                break;
            }
        }
        Traced(Times(count, tsize), trace);
    }

    void Traced(std::int64_t amount, std::string& trace) {
        total_ = Add(total_, amount);
        trace += "\nAdding " + std::to_string(amount);
    }

    std::string text_;
    std::size_t at_ = 0;
    bool exhausted_ = false;
    std::int64_t total_ = 0;
};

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

// Every buffer size gives the plain reading's outcome, trace and total. Returns false at
// the first difference, so that one bad input reports once.
bool AgreesEverywhere(const std::string& input) {
    const Count expected = PlainReading(input).Run();
    for (const std::size_t size : kBufferSizes) {
        const Count got = CountDeclarations(input, size);
        const bool same = got.outcome == expected.outcome && got.trace == expected.trace &&
                          (expected.outcome != Outcome::ok || got.total == expected.total);
        EXPECT_TRUE(same) << "buffer size " << size << ", input \"" << Printable(input)
                          << "\"\n  total " << got.total << " expected " << expected.total
                          << "\n  trace \"" << Printable(got.trace) << "\"\n  expected \""
                          << Printable(expected.trace) << "\"";
        if (!same) {
            return false;
        }
    }
    return true;
}

TEST(BufferSizes, SmallRandomInputsAgreeWithPlainReading) {
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> length(0, 400);
    for (int i = 0; i < 400; ++i) {
        AgreesEverywhere(RandomInput(random, length(random), true));
    }
}

TEST(BufferSizes, LargeRandomInputsAgreeWithPlainReading) {
    std::mt19937 random(77);
    for (int i = 0; i < 4; ++i) {
        AgreesEverywhere(RandomInput(random, 60000, false));
    }
}

// The bytes that the block searches hand back to the byte-at-a-time readers (a quote, a CR
// inside a word, a Ctrl-Z), and keywords, placed at every distance from the start of the
// input, so that each lands on every place of a block and across a block's end.
TEST(BufferSizes, AwkwardBytesAtEveryPlace) {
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
            if (!AgreesEverywhere(spaces + snippet + spaces) || !AgreesEverywhere(word + snippet)) {
                return;
            }
        }
    }
}

TEST(BufferSizes, EveryKeywordOnEitherSideOfABufferEdge) {
    for (const std::string keyword :
         {"typedef x; ", "struct x; ", "union x; ", "unsigned x; ", "signed x; ", "long x; ",
          "short x; ", "enum x; ", "int x; ", "char x; ", "double x; "}) {
        for (int shift = 0; shift < 80; ++shift) {
            std::string input(200 + static_cast<std::size_t>(shift), ' ');
            for (int i = 0; i < 40; ++i) {
                input += keyword;
            }
            if (!AgreesEverywhere(input)) {
                return;
            }
        }
    }
}

} // namespace
