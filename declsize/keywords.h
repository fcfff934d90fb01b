// The keyword table and everything derived from it at compile time: the keyword indices, the
// sizes the handlers count with, the first letters the block search looks for, and the 8-byte
// patterns that test a word start for a keyword in one comparison.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace declsize::detail {

// A keyword's index is its place here; the handlers are chosen by it.
constexpr int SymbolCount = 11;
constexpr std::array<std::string_view, SymbolCount> SymbolTable = {
    "typedef", "struct", "union", "unsigned", "signed", "long",
    "short",   "enum",   "int",   "char",     "double",
};

// clang-format off
enum Keyword : int { kTypedef, kStruct, kUnion, kUnsigned, kSigned, kLong, kShort, kEnum, kInt,
                     kChar, kDouble, kKeywordCount };
// clang-format on
static_assert(kKeywordCount == SymbolCount);
static_assert(SymbolTable[kTypedef] == "typedef" && SymbolTable[kStruct] == "struct" &&
              SymbolTable[kUnion] == "union" && SymbolTable[kUnsigned] == "unsigned" &&
              SymbolTable[kSigned] == "signed" && SymbolTable[kLong] == "long" &&
              SymbolTable[kShort] == "short" && SymbolTable[kEnum] == "enum" &&
              SymbolTable[kInt] == "int" && SymbolTable[kChar] == "char" &&
              SymbolTable[kDouble] == "double");

constexpr bool IsWordChar(unsigned c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

constexpr bool IsModifier(int keyword) {
    return keyword >= kUnsigned && keyword <= kShort;
}

// Bytes per element of a declaration counted by typeHandler, by keyword index.
constexpr std::array<std::int64_t, SymbolCount> kBytesPerElement = {0, 0, 0, 2, 2, 4,
                                                                    2, 2, 2, 1, 8};
static_assert(kBytesPerElement[kInt] == 2 && kBytesPerElement[kChar] == 1 &&
              kBytesPerElement[kDouble] == 8 && kBytesPerElement[kLong] == 4);

// Bytes per element of a declaration that has a modifier and no keyword after it.
constexpr std::int64_t ModifierBytes(int modifier) {
    return modifier == kLong ? 4 : 2;
}

// What a modifier adds per unit of what typeHandler counted for the keyword that follows it.
// For double the unit is one element (8 bytes), for every other keyword one byte.
constexpr std::int64_t Correction(int keyword, int modifier) {
    if (modifier == kLong) {
        return keyword == kInt ? 1 : keyword == kDouble ? 9 : 0;
    }
    return keyword == kDouble && modifier == kShort ? 7 : 0;
}

// ---------------------------------------------------------------------------------------
// The first letters of the keywords, as the fewest runs of consecutive byte values; the
// block classifier tests a byte against each run.

struct ByteRun {
    unsigned char low = 0;
    unsigned char high = 0;
};

// Whether byte c is letter `place` (0 the first) of some keyword; every keyword has at least
// three letters.
constexpr bool IsKeywordLetter(unsigned c, std::size_t place) {
    return std::any_of(SymbolTable.begin(), SymbolTable.end(), [c, place](std::string_view k) {
        return static_cast<unsigned char>(k[place]) == c;
    });
}

constexpr bool IsInitial(unsigned c) {
    return IsKeywordLetter(c, 0);
}

struct InitialRuns {
    std::array<ByteRun, SymbolCount> runs{};
    std::size_t count = 0;
};

constexpr InitialRuns FindInitialRuns() {
    InitialRuns found;
    for (unsigned c = 1; c < 255; ++c) {
        if (IsInitial(c) && !IsInitial(c - 1)) {
            found.runs[found.count].low = static_cast<unsigned char>(c);
        }
        if (IsInitial(c) && !IsInitial(c + 1)) {
            found.runs[found.count++].high = static_cast<unsigned char>(c);
        }
    }
    return found;
}

constexpr InitialRuns kInitialRuns = FindInitialRuns();

// ---------------------------------------------------------------------------------------
// What a word so far can still become: the keyword it equals, kPrefix while it is a proper
// prefix of some keyword, or kNone once it can never become one, however long it grows.

constexpr int kPrefix = -1;
constexpr int kNone = -2;

constexpr int Match(std::string_view word) {
    int match = kNone;
    for (int k = SymbolCount - 1; k >= 0; --k) {
        const std::string_view keyword = SymbolTable[static_cast<std::size_t>(k)];
        match = keyword == word ? k : match == kNone && keyword.starts_with(word) ? kPrefix : match;
    }
    return match;
}

constexpr bool NoKeywordIsAPrefixOfAnother() {
    return std::none_of(SymbolTable.begin(), SymbolTable.end(), [](std::string_view a) {
        return Match(a.substr(0, a.size() - 1)) != kPrefix;
    });
}
// A keyword ends the word's reading, so no keyword may lead on to another.
static_assert(NoKeywordIsAPrefixOfAnother() && Match("int") == kInt && Match("in") == kPrefix &&
              Match("ix") == kNone);

// ---------------------------------------------------------------------------------------
// The keywords as 8-byte patterns: the text at w begins with keyword k exactly when the 8
// bytes at w, masked to the length of k, equal its pattern. The patterns are placed by a hash
// of a word's first and third letters that gives each keyword a slot of its own, so a word
// start needs one comparison. An empty slot asks for a zero first byte, which no word has.

struct Pattern {
    std::uint64_t bytes = 0;
    std::uint64_t mask = 0xFF;
    int index = -1;
    unsigned length = 0;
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
        pattern.mask = 0;
        for (std::size_t i = 0; i < keyword.size(); ++i) {
            // Little-endian order: byte i of the text is bits 8i to 8i + 7.
            pattern.bytes |= std::uint64_t{static_cast<unsigned char>(keyword[i])} << (8 * i);
            pattern.mask |= std::uint64_t{0xFF} << (8 * i);
        }
        pattern.index = k;
        pattern.length = static_cast<unsigned>(keyword.size());
    }
    return table;
}

constexpr std::array<Pattern, kPatternSlots> kPatterns = BuildPatterns();

constexpr bool EveryKeywordHasItsSlot() {
    for (int k = 0; k < SymbolCount; ++k) {
        const std::string_view keyword = SymbolTable[static_cast<std::size_t>(k)];
        if (keyword.size() < 3 || keyword.size() > 8 ||
            kPatterns[PatternSlot(static_cast<unsigned char>(keyword[0]),
                                  static_cast<unsigned char>(keyword[2]))]
                    .index != k) {
            return false;
        }
    }
    return true;
}
static_assert(EveryKeywordHasItsSlot());

inline std::uint64_t Load8(const unsigned char* p) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) {
        x = __builtin_bswap64(x);
    }
    return x;
}

// The keyword that the 8 bytes at w begin with, or -1.
inline int KeywordAt(const unsigned char* w) {
    const Pattern& pattern = kPatterns[PatternSlot(w[0], w[2])];
    return (Load8(w) & pattern.mask) == pattern.bytes ? pattern.index : -1;
}

// Where the keyword that begins at w ends; only for a w where KeywordAt found one.
inline const unsigned char* KeywordEnd(const unsigned char* w) {
    return w + kPatterns[PatternSlot(w[0], w[2])].length;
}

} // namespace declsize::detail
