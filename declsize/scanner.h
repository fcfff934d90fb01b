// The scanner of the declaration size counter: the keyword table, the readers and the
// handlers over one input buffer. Included by declsize.cpp only; the opening comment there
// tells how it works.
#pragma once

#include "declsize.h"

// The block search classifies 16 bytes per instruction where SSE2 is there (every x86-64),
// else 8 bytes per step through a table. DECLSIZE_PORTABLE forces the second way, so that
// the tests can run both.
#if defined(__SSE2__) && !defined(DECLSIZE_PORTABLE)
#define DECLSIZE_SSE2 1
#include <emmintrin.h>
#else
#define DECLSIZE_SSE2 0
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace declsize::detail {

// ---------------------------------------------------------------------------------------
// The keyword table. A keyword's index is its place here; the handlers are chosen by it.

constexpr int SymbolCount = 11;
constexpr std::array<std::string_view, SymbolCount> SymbolTable = {
    "typedef", "struct", "union", "unsigned", "signed", "long",
    "short",   "enum",   "int",   "char",     "double",
};

enum Keyword : int {
    kTypedef = 0,
    kStruct = 1,
    kUnion = 2,
    kUnsigned = 3,
    kSigned = 4,
    kLong = 5,
    kShort = 6,
    kEnum = 7,
    kInt = 8,
    kChar = 9,
    kDouble = 10,
};

constexpr unsigned char kCarriageReturn = '\r';
constexpr unsigned char kEndOfText = 0x1A; // Ctrl-Z: nothing after it is input

constexpr bool IsWordChar(unsigned c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The white space that a "%d" conversion skips in the "C" locale.
constexpr bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Bytes per element of a declaration counted by typeHandler, by keyword index.
constexpr std::int64_t BytesPerElement(int type) {
    switch (type) {
    case kInt:
    case kEnum:
    case kUnsigned:
    case kSigned:
    case kShort:
        return 2;
    case kChar:
        return 1;
    case kDouble:
        return 8;
    case kLong:
        return 4;
    default: // typedef, struct, union
        return 0;
    }
}

// Bytes per element of a declaration that has a modifier and no keyword after it.
constexpr std::int64_t ModifierBytes(int modifier) {
    return modifier == kLong ? 4 : 2;
}

// What a modifier adds per unit of what typeHandler counted for the keyword that follows it.
// For double the unit is one element (8 bytes), for every other keyword one byte.
constexpr std::int64_t Correction(int keyword, int modifier) {
    if (keyword == kInt && modifier == kLong) {
        return 1;
    }
    if (keyword == kDouble && modifier == kLong) {
        return 9;
    }
    if (keyword == kDouble && modifier == kShort) {
        return 7;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------
// The word so far, as a node of the trie of keyword prefixes.
//
// Node 0 is the empty word; every other node below kDead is a proper prefix of a keyword;
// kDead is a word that is no keyword's prefix and so can never become one. A byte table per
// node gives the next node for every byte, or one of the codes from kFirstCode up: a
// keyword just completed (kAccept + its index), or a byte its reader has to act on. CR maps
// every node to itself, which is how CR bytes are dropped wherever they stand.

struct Prefixes {
    std::array<std::string_view, 64> text{};
    int count = 0;

    [[nodiscard]] constexpr int Find(std::string_view word) const {
        for (int i = 0; i < count; ++i) {
            if (text[static_cast<std::size_t>(i)] == word) {
                return i;
            }
        }
        return -1;
    }
};

constexpr Prefixes KeywordPrefixes() {
    Prefixes prefixes;
    prefixes.text[0] = "";
    prefixes.count = 1;
    for (const std::string_view keyword : SymbolTable) {
        for (std::size_t length = 1; length < keyword.size(); ++length) {
            const std::string_view prefix = keyword.substr(0, length);
            if (prefixes.Find(prefix) < 0) {
                prefixes.text[static_cast<std::size_t>(prefixes.count++)] = prefix;
            }
        }
    }
    return prefixes;
}

constexpr Prefixes kPrefixes = KeywordPrefixes();
constexpr int kDead = kPrefixes.count;
constexpr int kNodes = kDead + 1;

constexpr std::uint8_t kFirstCode = 0x80;
constexpr std::uint8_t kQuote = 0x80;     // a string literal begins (symbol reader)
constexpr std::uint8_t kComma = 0x81;     // (modifier handler)
constexpr std::uint8_t kSemicolon = 0x82; // (modifier handler)
constexpr std::uint8_t kBracket = 0x83;   // an opening bracket (modifier handler)
constexpr std::uint8_t kEndByte = 0x84;   // Ctrl-Z: the buffer's sentinel or the input's end
constexpr std::uint8_t kAccept = 0x90;    // kAccept + i: keyword i is complete

static_assert(kNodes < kFirstCode);
static_assert(kAccept + SymbolCount <= 0x100);

constexpr bool NoKeywordIsAPrefixOfAnother() {
    return std::none_of(SymbolTable.begin(), SymbolTable.end(), [](std::string_view a) {
        return std::any_of(SymbolTable.begin(), SymbolTable.end(), [a](std::string_view b) {
            return a != b && b.substr(0, a.size()) == a;
        });
    });
}
// A keyword ends the word's walk through the trie, so no keyword may lead on to another.
static_assert(NoKeywordIsAPrefixOfAnother());

// kChildren[node][c]: the node that the word of `node` becomes with the letter c appended,
// kAccept + k when that completes keyword k, or 0 when it leaves the trie (the empty word is
// nobody's child).
using Children = std::array<std::array<std::uint8_t, 128>, kNodes>;

constexpr Children BuildChildren() {
    Children children{};
    for (int i = 1; i < kPrefixes.count; ++i) {
        const std::string_view prefix = kPrefixes.text[static_cast<std::size_t>(i)];
        const int parent = kPrefixes.Find(prefix.substr(0, prefix.size() - 1));
        children[static_cast<std::size_t>(parent)][static_cast<unsigned char>(prefix.back())] =
            static_cast<std::uint8_t>(i);
    }
    for (int k = 0; k < SymbolCount; ++k) {
        const std::string_view keyword = SymbolTable[static_cast<std::size_t>(k)];
        const int parent = kPrefixes.Find(keyword.substr(0, keyword.size() - 1));
        children[static_cast<std::size_t>(parent)][static_cast<unsigned char>(keyword.back())] =
            static_cast<std::uint8_t>(kAccept + k);
    }
    return children;
}

constexpr Children kChildren = BuildChildren();

using WordTable = std::array<std::array<std::uint8_t, 256>, kNodes>;

// `for_modifier` selects the table of the modifier handler, which acts on commas, semicolons
// and brackets and takes a double quote as an ordinary byte; the symbol reader's table sends
// a double quote to the string skipper and every other non-word byte back to the empty word.
constexpr WordTable BuildWordTable(bool for_modifier) {
    WordTable table{};
    for (int node = 0; node < kNodes; ++node) {
        const auto at = static_cast<std::size_t>(node);
        for (unsigned c = 0; c < 256; ++c) {
            std::uint8_t next = 0;
            if (c == kCarriageReturn) {
                next = static_cast<std::uint8_t>(node);
            } else if (c == kEndOfText) {
                next = kEndByte;
            } else if (IsWordChar(c)) {
                const std::uint8_t child = node == kDead ? 0 : kChildren[at][c];
                next = child != 0 ? child : static_cast<std::uint8_t>(kDead);
            } else if (!for_modifier && c == '"') {
                next = kQuote;
            } else if (for_modifier && c == ',') {
                next = kComma;
            } else if (for_modifier && c == ';') {
                next = kSemicolon;
            } else if (for_modifier && c == '[') {
                next = kBracket;
            }
            table[at][c] = next;
        }
    }
    return table;
}

constexpr WordTable kReaderTable = BuildWordTable(false);
constexpr WordTable kModifierTable = BuildWordTable(true);

// The keywords as 8-byte patterns: the word at w begins with keyword k exactly when the 8
// bytes at w, masked to the length of k, equal its pattern. The patterns are placed by a
// hash of a word's first and third letters that gives each keyword a slot of its own, so a
// place needs one comparison. An empty slot asks for a zero first byte, which no word has.
struct Pattern {
    std::array<unsigned char, 8> bytes{};
    std::array<unsigned char, 8> mask{0xFF};
    int index = -1;
};

constexpr std::size_t kPatternSlots = 32;

constexpr std::size_t PatternSlot(unsigned first, unsigned third) {
    return (first * 8U + third) % kPatternSlots;
}

constexpr std::array<Pattern, kPatternSlots> BuildPatterns() {
    std::array<Pattern, kPatternSlots> table{};
    for (int k = 0; k < SymbolCount; ++k) {
        const std::string_view keyword = SymbolTable[static_cast<std::size_t>(k)];
        Pattern& pattern = table[PatternSlot(static_cast<unsigned char>(keyword[0]),
                                             static_cast<unsigned char>(keyword[2]))];
        pattern.mask = {};
        for (std::size_t i = 0; i < keyword.size(); ++i) {
            pattern.bytes[i] = static_cast<unsigned char>(keyword[i]);
            pattern.mask[i] = 0xFF;
        }
        pattern.index = k;
    }
    return table;
}

constexpr std::array<Pattern, kPatternSlots> kPatterns = BuildPatterns();

constexpr bool EveryKeywordHasItsSlot() {
    for (int k = 0; k < SymbolCount; ++k) {
        const std::string_view keyword = SymbolTable[static_cast<std::size_t>(k)];
        if (keyword.size() < 3 || kPatterns[PatternSlot(static_cast<unsigned char>(keyword[0]),
                                                        static_cast<unsigned char>(keyword[2]))]
                                          .index != k) {
            return false;
        }
    }
    return true;
}
static_assert(EveryKeywordHasItsSlot());

constexpr bool FitsInEightBytes() {
    return std::all_of(SymbolTable.begin(), SymbolTable.end(),
                       [](std::string_view keyword) { return keyword.size() <= 8; });
}
static_assert(FitsInEightBytes());

// ---------------------------------------------------------------------------------------
// Eight bytes at a time. The buffer is padded so that 8 bytes can be loaded at any place up
// to its sentinel.

constexpr std::uint64_t kOnes = 0x0101010101010101U;

inline std::uint64_t Load8(const unsigned char* p) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    return x;
}

// The number of bits set. (std::popcount becomes a library call on plain x86-64.)
constexpr int CountBits(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555U;
    x = (x & 0x3333333333333333U) + ((x >> 2) & 0x3333333333333333U);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FU;
    return static_cast<int>((x * kOnes) >> 56);
}

// ---------------------------------------------------------------------------------------
// Exact arithmetic. Every amount here is zero or positive.

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

constexpr bool AddExact(std::int64_t& sum, std::int64_t amount) {
    if (sum > kMax - amount) {
        return false;
    }
    sum += amount;
    return true;
}

constexpr bool MultiplyExact(std::int64_t a, std::int64_t b, std::int64_t& product) {
#if defined(__GNUC__)
    // One multiplication and a flag test; the division below is far slower.
    return !__builtin_mul_overflow(a, b, &product);
#else
    if (b != 0 && a > kMax / b) {
        return false;
    }
    product = a * b;
    return true;
#endif
}

// ---------------------------------------------------------------------------------------
// Block classification: which of 64 consecutive bytes have a property, one bit per byte.

// For the block search of the symbol reader.
struct BlockMasks {
    std::uint64_t words = 0;   // word characters
    std::uint64_t initial = 0; // keyword first letters
    std::uint64_t special = 0; // double quotes, Ctrl-Z, CR not followed by LF
};

// For the declarator counter.
struct CountMasks {
    std::uint64_t commas = 0;
    std::uint64_t semicolons = 0;
    std::uint64_t stops = 0; // opening brackets and Ctrl-Z
};

#if DECLSIZE_SSE2

inline __m128i Equal(__m128i v, unsigned char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(c)));
}

// Bytes from `low` to `low + span`: v - low, taken as unsigned, is at most span.
inline __m128i InRange(__m128i v, unsigned char low, unsigned char span) {
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(low)));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(span))), shifted);
}

inline std::uint64_t Bits(__m128i v, std::size_t part) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << (16 * part);
}

inline __m128i Load16(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Reads p[0] to p[64].
inline BlockMasks ClassifyBlock(const unsigned char* p) {
    BlockMasks masks;
    for (std::size_t part = 0; part < 4; ++part) {
        const __m128i v = Load16(p + 16 * part);
        const __m128i after = Load16(p + 16 * part + 1);
        // Setting bit 5 maps 'A'..'Z' onto 'a'..'z' and nothing else onto them.
        const __m128i letters = InRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 25);
        const __m128i words =
            _mm_or_si128(_mm_or_si128(letters, InRange(v, '0', 9)), Equal(v, '_'));
        // The first letters of the keywords: c d e i l s t u.
        const __m128i initial = _mm_or_si128(_mm_or_si128(InRange(v, 'c', 2), InRange(v, 's', 2)),
                                             _mm_or_si128(Equal(v, 'i'), Equal(v, 'l')));
        const __m128i special =
            _mm_or_si128(_mm_or_si128(Equal(v, '"'), Equal(v, kEndOfText)),
                         _mm_andnot_si128(Equal(after, '\n'), Equal(v, kCarriageReturn)));
        masks.words |= Bits(words, part);
        masks.initial |= Bits(initial, part);
        masks.special |= Bits(special, part);
    }
    return masks;
}

// Reads p[0] to p[63].
inline CountMasks ClassifyCount(const unsigned char* p) {
    CountMasks masks;
    for (std::size_t part = 0; part < 4; ++part) {
        const __m128i v = Load16(p + 16 * part);
        masks.commas |= Bits(Equal(v, ','), part);
        masks.semicolons |= Bits(Equal(v, ';'), part);
        masks.stops |= Bits(_mm_or_si128(Equal(v, '['), Equal(v, kEndOfText)), part);
    }
    return masks;
}

// The first double quote, backslash or Ctrl-Z at or after p.
inline const unsigned char* FindStringByte(const unsigned char* p) {
    for (;; p += 16) {
        const __m128i v = Load16(p);
        const int marks = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(Equal(v, '"'), Equal(v, '\\')), Equal(v, kEndOfText)));
        if (marks != 0) {
            return p + std::countr_zero(static_cast<unsigned>(marks));
        }
    }
}

// The first comma, semicolon, opening bracket or Ctrl-Z at or after p.
inline const unsigned char* FindCountByte(const unsigned char* p) {
    for (;; p += 16) {
        const __m128i v = Load16(p);
        const int marks =
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(Equal(v, ','), Equal(v, ';')),
                                           _mm_or_si128(Equal(v, '['), Equal(v, kEndOfText))));
        if (marks != 0) {
            return p + std::countr_zero(static_cast<unsigned>(marks));
        }
    }
}

#else

// kLaneTable[lane][c]: the properties of byte c standing at place `lane` of 8 consecutive
// bytes, property j at bit 8 * j + lane. OR-ing the entries of 8 bytes gives, in byte j of
// the result, property j for all 8 bytes at once.
using LaneTable = std::array<std::array<std::uint64_t, 256>, 8>;

template <class Properties> constexpr LaneTable BuildLaneTable(Properties properties) {
    LaneTable table{};
    for (unsigned lane = 0; lane < 8; ++lane) {
        for (unsigned c = 0; c < 256; ++c) {
            const unsigned bits = properties(c);
            for (unsigned j = 0; j < 8; ++j) {
                if ((bits >> j) & 1U) {
                    table[lane][c] |= std::uint64_t{1} << (8 * j + lane);
                }
            }
        }
    }
    return table;
}

// Property j of the 64 bytes at p, as bit i of masks[j].
inline std::array<std::uint64_t, 8> Classify(const LaneTable& table, const unsigned char* p) {
    std::array<std::uint64_t, 8> masks{};
    for (std::size_t chunk = 0; chunk < 8; ++chunk) {
        const unsigned char* q = p + 8 * chunk;
        const std::uint64_t lanes = table[0][q[0]] | table[1][q[1]] | table[2][q[2]] |
                                    table[3][q[3]] | table[4][q[4]] | table[5][q[5]] |
                                    table[6][q[6]] | table[7][q[7]];
        for (std::size_t j = 0; j < 8; ++j) {
            masks[j] |= ((lanes >> (8 * j)) & 0xFF) << (8 * chunk);
        }
    }
    return masks;
}

constexpr LaneTable kBlockLanes = BuildLaneTable([](unsigned c) {
    unsigned bits = IsWordChar(c) ? 1U : 0U;
    for (const std::string_view keyword : SymbolTable) {
        if (static_cast<unsigned char>(keyword[0]) == c) {
            bits |= 2U;
        }
    }
    bits |= c == '"' || c == kEndOfText ? 4U : 0U;
    bits |= c == kCarriageReturn ? 8U : 0U;
    bits |= c == '\n' ? 16U : 0U;
    return bits;
});

constexpr LaneTable kCountLanes = BuildLaneTable([](unsigned c) {
    return (c == ',' ? 1U : 0U) | (c == ';' ? 2U : 0U) | (c == '[' || c == kEndOfText ? 4U : 0U);
});

// Reads p[0] to p[64].
inline BlockMasks ClassifyBlock(const unsigned char* p) {
    const std::array<std::uint64_t, 8> masks = Classify(kBlockLanes, p);
    const std::uint64_t nextIsLF =
        (masks[4] >> 1) | (static_cast<std::uint64_t>(p[64] == '\n') << 63);
    return {masks[0], masks[1], masks[2] | (masks[3] & ~nextIsLF)};
}

// Reads p[0] to p[63].
inline CountMasks ClassifyCount(const unsigned char* p) {
    const std::array<std::uint64_t, 8> masks = Classify(kCountLanes, p);
    return {masks[0], masks[1], masks[2]};
}

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FU;
constexpr std::uint64_t kHigh = 0x8080808080808080U;

// The high bit of each byte of the result is set exactly where the byte of x equals c; no
// carry crosses from one byte into the next.
constexpr std::uint64_t BytesEqual(std::uint64_t x, unsigned char c) {
    const std::uint64_t t = x ^ (kOnes * c);
    return ~(((t & kLow7) + kLow7) | t) & kHigh;
}

// The place, 0 to 7, of the first byte (lowest address) marked in a non-zero result.
inline std::size_t FirstMarked(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    } else {
        return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
    }
}

// The first double quote, backslash or Ctrl-Z at or after p.
inline const unsigned char* FindStringByte(const unsigned char* p) {
    for (;; p += 8) {
        const std::uint64_t x = Load8(p);
        const std::uint64_t marks =
            BytesEqual(x, '"') | BytesEqual(x, '\\') | BytesEqual(x, kEndOfText);
        if (marks != 0) {
            return p + FirstMarked(marks);
        }
    }
}

// The first comma, semicolon, opening bracket or Ctrl-Z at or after p.
inline const unsigned char* FindCountByte(const unsigned char* p) {
    for (;; p += 8) {
        const std::uint64_t x = Load8(p);
        const std::uint64_t marks = BytesEqual(x, ',') | BytesEqual(x, ';') | BytesEqual(x, '[') |
                                    BytesEqual(x, kEndOfText);
        if (marks != 0) {
            return p + FirstMarked(marks);
        }
    }
}

#endif

// ---------------------------------------------------------------------------------------
// The scanner: the input buffer, the readers and the handlers over it.
//
// `Source` hands out the raw bytes of the input: std::size_t Read(unsigned char*, std::size_t)
// fills up to that many bytes and returns how many, 0 at the end. `Trace` takes the console
// lines: void Adding(std::int64_t).

// Bytes the buffer holds beyond its input: the sentinel, and room to classify a block of 64
// or load 8 bytes at any place up to it.
constexpr std::size_t kBufferPadding = 72;

// The block search looks at 64 bytes, at the byte after them, and at up to 8 bytes from any
// of them; it runs only while that much input is buffered ahead.
constexpr std::ptrdiff_t kBlock = 64;
constexpr std::ptrdiff_t kBlockReach = kBlock + 8;

template <class Source, class Trace> class Scanner {
  public:
    // `buffer` must hold at least kBufferPadding + 1 bytes and be zero-filled; up to its size
    // less kBufferPadding bytes of input are read into it at a time.
    Scanner(Source& source, std::span<unsigned char> buffer, Trace& trace)
        : source_(source), buffer_(buffer), trace_(trace) {
        limit_ = buffer_.data();
        *limit_ = kEndOfText;
        at_ = limit_;
        exactUntil_ = limit_;
    }

    [[nodiscard]] std::int64_t PSize() const { return PSize_; }

  private:
    // -- The input. at_ is the next byte; *limit_ is the sentinel after the buffered bytes.

    // Called when a reader has just taken a Ctrl-Z. If it was the sentinel, refills the
    // buffer; returns true when there is more input to read. Once the input is exhausted
    // every later read lands on the sentinel again and comes back here.
    bool Continue() {
        if (at_ - 1 != limit_ || exhausted_) {
            // A Ctrl-Z of the input, or a read past the end: the input ends for good.
            Exhaust();
            return false;
        }
        const std::size_t got = source_.Read(buffer_.data(), buffer_.size() - kBufferPadding);
        if (got == 0) {
            Exhaust();
            return false;
        }
        limit_ = buffer_.data() + got;
        *limit_ = kEndOfText;
        at_ = buffer_.data();
        exactUntil_ = at_;
        cachedBlock_ = nullptr;
        return true;
    }

    void Exhaust() {
        exhausted_ = true;
        at_ = limit_;
    }

    // The next character without taking it, or -1 when none is left.
    int Peek() {
        for (;;) {
            const unsigned char c = *at_;
            if (c == kCarriageReturn) {
                ++at_;
            } else if (c == kEndOfText) {
                ++at_;
                if (!Continue()) {
                    return -1;
                }
            } else {
                return c;
            }
        }
    }

    // Takes the next character, or returns -1 when none is left.
    int Get() {
        const int c = Peek();
        if (c >= 0) {
            ++at_;
        }
        return c;
    }

    // Ends the scan: an amount left the signed 64-bit range.
    void Fail() {
        failed_ = true;
        Exhaust();
    }

    // -- The symbol reader.

    // Reads on to the end of the next keyword that begins a word and returns its index, or
    // -1 when the input is exhausted first.
    //
    // One step of the exact reader takes one byte through the trie table. While the word so
    // far is empty or can no longer become a keyword, and enough input is buffered, the
    // block search takes over; it hands back to the exact reader at any byte it does not
    // handle itself.
    int ReadNextSymbol() {
        std::uint8_t word = 0;
        for (;;) {
            if ((word == 0 || word == kDead) && at_ >= exactUntil_ && limit_ - at_ >= kBlockReach) {
                if (const int found = FastSearch(word); found >= 0) {
                    return found;
                }
            }
            const std::uint8_t next = kReaderTable[word][*at_++];
            if (next < kFirstCode) {
                word = next;
            } else if (next >= kAccept) {
                return next - kAccept;
            } else if (next == kQuote) {
                // The word is left as it was: letters on both sides of a string join up.
                SkipString();
                if (exhausted_) {
                    return -1;
                }
            } else if (!Continue()) {
                return -1;
            }
        }
    }

    // The block search, entered with the word so far empty (0) or dead. It looks at blocks
    // of 64 bytes, placed at fixed offsets from the start of the buffer so that the masks of
    // a block serve again when the search resumes inside it after a handler. A keyword can
    // only be found where a word starts, that is at a word character after a byte that is
    // not one (CR bytes aside), and only if that character is a keyword's first letter; each
    // such place is compared with the keywords that begin with its letter, and the first
    // that matches is returned. Double quotes, Ctrl-Z and a CR that is not followed by LF
    // (which could join two parts of a word) are left to the exact reader: the search stops
    // at the first one, having returned nothing before it. Returns a keyword index with at_
    // right after the keyword, or -1 with at_ and `word` set for the exact reader to go on.
    int FastSearch(std::uint8_t& word) {
        const unsigned char* const start = at_;
        const std::uint8_t startWord = word;
        const auto offset = static_cast<unsigned>((at_ - buffer_.data()) % kBlock);
        const unsigned char* p = at_ - offset;
        // Places before the start are not looked at; the start is a word start exactly when
        // the word so far is empty, whatever byte stands before it.
        const std::uint64_t startBit = std::uint64_t{1} << offset;
        std::uint64_t ignored = startBit - 1;
        std::uint64_t carry = 0;
        bool first = true;
        while (limit_ - p >= kBlockReach) {
            const BlockMasks& masks = MasksOf(p);
            std::uint64_t starts = masks.initial & ~((masks.words << 1) | carry);
            if (first) {
                starts = (starts & ~startBit) | (startWord == 0 ? masks.initial & startBit : 0);
            }
            const std::uint64_t special = masks.special & ~ignored;
            const std::uint64_t beforeSpecial = (special & (~special + 1)) - 1;
            for (std::uint64_t candidates = starts & ~ignored & beforeSpecial; candidates != 0;
                 candidates &= candidates - 1) {
                const unsigned char* w = p + std::countr_zero(candidates);
                if (const int k = KeywordAt(w); k >= 0) {
                    at_ = w + SymbolTable[static_cast<std::size_t>(k)].size();
                    return k;
                }
            }
            if (special != 0) {
                const unsigned char* s = p + std::countr_zero(special);
                ResumeExact(s, start, startWord, word);
                exactUntil_ = s + 1;
                return -1;
            }
            carry = masks.words >> 63;
            ignored = 0;
            first = false;
            p += kBlock;
        }
        ResumeExact(std::max(p, start), start, startWord, word);
        exactUntil_ = std::max(p, start);
        return -1;
    }

    // The masks of the block at p; the last block classified is kept.
    const BlockMasks& MasksOf(const unsigned char* p) {
        if (p != cachedBlock_) {
            cached_ = ClassifyBlock(p);
            cachedBlock_ = p;
        }
        return cached_;
    }

    // The keyword that the bytes at w begin with, or -1.
    static int KeywordAt(const unsigned char* w) {
        const Pattern& pattern = kPatterns[PatternSlot(w[0], w[2])];
        return (Load8(w) & Load8(pattern.mask.data())) == Load8(pattern.bytes.data())
                   ? pattern.index
                   : -1;
    }

    // Sets at_ and `word` so that the exact reader, going on from at_, reaches `stop` in the
    // same state as a byte-by-byte reading from the search's start would. Between `start`
    // and `stop` there is no double quote, Ctrl-Z or CR before a word character, so the word
    // in progress at `stop` is the run of word characters just before it: it is read again
    // from its beginning, unless it is too long to be a keyword's prefix.
    void ResumeExact(const unsigned char* stop, const unsigned char* start, std::uint8_t startWord,
                     std::uint8_t& word) {
        constexpr std::ptrdiff_t kLongestPrefix = 7;
        const unsigned char* from = stop;
        while (from > start && stop - from <= kLongestPrefix && IsWordChar(from[-1])) {
            --from;
        }
        if (stop - from > kLongestPrefix) {
            at_ = stop;
            word = static_cast<std::uint8_t>(kDead);
        } else {
            at_ = from;
            word = from == start ? startWord : 0;
        }
    }

    // Skips a string literal whose opening quote has been read: up to the next double quote
    // that does not directly follow a backslash, or to the end of the input. Only the one
    // character before a quote is looked at, so in "\\" the last quote does not end it.
    void SkipString() {
        bool afterBackslash = false;
        for (;;) {
            if (!afterBackslash) {
                at_ = FindStringByte(at_);
            }
            const unsigned char c = *at_++;
            if (c == '"') {
                if (!afterBackslash) {
                    return;
                }
                afterBackslash = false;
            } else if (c == '\\') {
                afterBackslash = true;
            } else if (c == kEndOfText) {
                if (!Continue()) {
                    return;
                }
            } else if (c != kCarriageReturn) {
                afterBackslash = false;
            }
        }
    }

    // -- The declarator counter.

    // After an opening bracket: reads a decimal number as a "%d" conversion does (white space,
    // an optional sign, digits; the first other character stays unread), then reads and
    // discards one more character. Returns what the bracket adds to the count: the number if
    // it is positive, else 0 (also when no digit came).
    std::int64_t ReadBracket() {
        int c = Peek();
        while (c >= 0 && IsSpace(c)) {
            ++at_;
            c = Peek();
        }
        bool negative = false;
        if (c == '+' || c == '-') {
            negative = c == '-';
            ++at_;
            c = Peek();
        }
        // The magnitude may reach 2^63 only for a negative number.
        const std::uint64_t limit = static_cast<std::uint64_t>(kMax) + (negative ? 1U : 0U);
        std::uint64_t magnitude = 0;
        bool digits = false;
        while (c >= '0' && c <= '9') {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (magnitude > (limit - digit) / 10) {
                Fail();
                return 0;
            }
            magnitude = magnitude * 10 + digit;
            digits = true;
            ++at_;
            c = Peek();
        }
        Get();
        return digits && !negative ? static_cast<std::int64_t>(magnitude) : 0;
    }

    // Counts one element for a comma or semicolon, unless the declarator had brackets.
    void CountDeclarator(std::int64_t& count, bool didArray) {
        if (!didArray && !AddExact(count, 1)) {
            Fail();
        }
    }

    void CountBracket(std::int64_t& count) {
        if (!AddExact(count, ReadBracket())) {
            Fail();
        }
    }

    // Adds `amount` to the total; false (and the scan ends) when the total would not fit.
    bool AddToTotal(std::int64_t amount) {
        if (failed_ || !AddExact(PSize_, amount)) {
            Fail();
            return false;
        }
        return true;
    }

    // Counts the declaration that follows a keyword, up to its semicolon, and adds its bytes
    // to the total. Looks at nothing but commas, semicolons and opening brackets. While no
    // bracket is pending, the commas before the next semicolon or bracket are counted 64
    // bytes at a time; every other byte it acts on is taken one at a time.
    void typeHandler(int type) {
        const std::int64_t tsize = BytesPerElement(type);
        std::int64_t count = 0;
        bool didArray = false;
        bool decEnd = false;
        while (!decEnd) {
            if (!didArray) {
                const CountMasks masks = ClassifyCount(at_);
                const std::uint64_t ends = masks.semicolons | masks.stops;
                const std::uint64_t before = (ends & (~ends + 1)) - 1;
                if (!AddExact(count, CountBits(masks.commas & before))) {
                    Fail();
                    break;
                }
                if (ends == 0) {
                    at_ += kBlock;
                    continue;
                }
                at_ += std::countr_zero(ends);
            } else {
                at_ = FindCountByte(at_);
            }
            switch (*at_++) {
            case ',':
                CountDeclarator(count, didArray);
                didArray = false;
                break;
            case ';':
                CountDeclarator(count, didArray);
                decEnd = true;
                break;
            case '[':
                CountBracket(count);
                didArray = true;
                break;
            default:
                if (!Continue()) {
                    decEnd = true;
                }
                break;
            }
        }
        if (failed_) {
            return;
        }
        std::int64_t bytes = 0;
        if (!MultiplyExact(count, tsize, bytes)) {
            Fail();
            return;
        }
        AddToTotal(bytes);
    }

    // -- The modifier handler.

    // Adds `amount` to the total and traces it.
    void AddTraced(std::int64_t count, std::int64_t tsize) {
        std::int64_t amount = 0;
        if (!MultiplyExact(count, tsize, amount) || !AddToTotal(amount)) {
            Fail();
            return;
        }
        trace_.Adding(amount);
    }

    // Handles a declaration that begins with unsigned, signed, long or short. A keyword after
    // the modifier (at the start of a word) hands the declaration to typeHandler and adds the
    // modifier's correction; without one, the declarators are counted here with the
    // modifier's own size. Both ways end with one more traced addition of count * tsize:
    // after a keyword, count holds what was counted before it (0 in a well-formed
    // declaration) and tsize the correction.
    void modifierHandler(int modifier) {
        if (modifier == kSigned) {
            modifier = kUnsigned;
        }
        // tsize starts as the modifier's size and changes only at a keyword, which also ends
        // the loop; every other byte would merely set it back to that same size.
        std::int64_t tsize = ModifierBytes(modifier);
        std::uint8_t word = 0;
        std::int64_t count = 0;
        bool didArray = false;
        bool decEnd = false;
        while (!decEnd) {
            const std::uint8_t next = kModifierTable[word][*at_++];
            if (next < kFirstCode) {
                word = next;
                continue;
            }
            switch (next) {
            case kComma:
                word = 0;
                CountDeclarator(count, didArray);
                didArray = false;
                break;
            case kSemicolon:
                word = 0;
                CountDeclarator(count, didArray);
                decEnd = true;
                break;
            case kBracket:
                word = 0;
                CountBracket(count);
                didArray = true;
                break;
            case kEndByte:
                if (!Continue()) {
                    decEnd = true;
                }
                break;
            default: {
                const int keyword = next - kAccept;
                std::int64_t t = PSize_;
                typeHandler(keyword);
                if (failed_) {
                    return;
                }
                t = PSize_ - t;
                tsize = Correction(keyword, modifier);
                if (keyword == kDouble) {
                    t /= 8;
                }
                AddTraced(t, tsize);
                decEnd = true;
                break;
            }
            }
        }
        if (failed_) {
            return;
        }
        AddTraced(count, tsize);
    }

    // -- The declaration keywords: the scan simply goes on after them, so the members of a
    // structure are counted and the names after its closing brace are not.

    void typedefHandler() {}
    void structHandler() {}
    void unionHandler() {}

  public:
    // -- The driver: one pass over the whole input, each keyword handed to its handler.
    // Returns ok or total_too_large.
    Outcome Run() {
        for (;;) {
            const int ret = ReadNextSymbol();
            if (ret < 0) {
                break;
            }
            switch (ret) {
            case kTypedef:
                typedefHandler();
                break;
            case kStruct:
                structHandler();
                break;
            case kUnion:
                unionHandler();
                break;
            case kUnsigned:
            case kSigned:
            case kLong:
            case kShort:
                modifierHandler(ret);
                break;
            default:
                typeHandler(ret);
                break;
            }
            if (exhausted_) {
                break;
            }
        }
        return failed_ ? Outcome::total_too_large : Outcome::ok;
    }

  private:
    Source& source_;
    std::span<unsigned char> buffer_;
    Trace& trace_;
    const unsigned char* at_ = nullptr;
    unsigned char* limit_ = nullptr;
    const unsigned char* exactUntil_ = nullptr;  // the block search waits until at_ gets here
    const unsigned char* cachedBlock_ = nullptr; // the block whose masks are in cached_
    BlockMasks cached_;
    bool exhausted_ = false; // a read has found no character left
    bool failed_ = false;    // an amount did not fit; the scan has stopped
    std::int64_t PSize_ = 0; // the total in bytes
};

} // namespace declsize::detail
