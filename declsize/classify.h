// Block classification: which of 64 bytes have a property the counting rules act on, bit i
// for byte i. Two classifiers give the same masks. One compares bytes with values and runs,
// written once over a tiny vector wrapper with two back ends: Portable (8 bytes in a 64-bit
// integer) and Sse2 (16 bytes). The other, Avx2 (32 bytes, where the processor has it), looks
// 16-entry tables up by nibble, which gives every class with a few instructions and constants.
// Then bit arithmetic on the masks: where strings lie, where words start.
#pragma once

#include "keywords.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && !defined(DECLSIZE_PORTABLE)
#define DECLSIZE_X86 1
#include <immintrin.h>
#else
#define DECLSIZE_X86 0
#endif

// Forces the inlining that the hot loops are measured with. An unoptimised build (the
// coverage build) inlines nothing else either, and there each forced copy would count its
// branches once per call site, so it goes without.
#if defined(__OPTIMIZE__)
#define DECLSIZE_ALWAYS_INLINE [[gnu::always_inline]]
#else
#define DECLSIZE_ALWAYS_INLINE
#endif

namespace declsize::detail {

// The back ends of the comparing classifier: a vector of kWidth bytes, byte comparisons that
// mark the bytes that match, OR and AND-NOT of marks, and Bits: the marks as kWidth bits.

struct Portable {
    using Vec = std::uint64_t;
    static constexpr std::size_t kWidth = 8;
    static constexpr Vec kOnes = 0x0101010101010101U;
    static constexpr Vec kLow7 = 0x7F7F7F7F7F7F7F7FU;
    static constexpr Vec kHigh = 0x8080808080808080U;

    static Vec Load(const unsigned char* p) { return Load8(p); }

    // The high bit of a byte is its mark; no carry crosses from one byte into the next.
    static Vec Equal(Vec v, unsigned char c) {
        const Vec t = v ^ (kOnes * c);
        return ~(((t & kLow7) + kLow7) | t) & kHigh;
    }
    // Bytes from low to high; high must be below 128.
    static Vec InRange(Vec v, unsigned char low, unsigned char high) {
        const Vec t = v & kLow7;
        const Vec atLeastLow = t + kOnes * (0x80U - low);
        const Vec aboveHigh = t + kOnes * (0x7FU - high);
        return atLeastLow & ~aboveHigh & ~v & kHigh;
    }
    static Vec SetBits(Vec v, unsigned char c) { return v | (kOnes * c); }
    static Vec Or(Vec a, Vec b) { return a | b; }
    static Vec AndNot(Vec a, Vec b) { return a & ~b; }
    static std::uint64_t Bits(Vec marks) { return ((marks >> 7) * 0x0102040810204080U) >> 56; }
};

#if DECLSIZE_X86

struct Sse2 {
    using Vec = __m128i;
    static constexpr std::size_t kWidth = 16;

    static Vec Load(const unsigned char* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static Vec Splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }
    static Vec Equal(Vec v, unsigned char c) { return _mm_cmpeq_epi8(v, Splat(c)); }
    // Moved so that `low` becomes the least signed byte, the range is a signed comparison.
    static Vec InRange(Vec v, unsigned char low, unsigned char high) {
        const Vec shifted = _mm_add_epi8(v, Splat(static_cast<unsigned char>(0x80U - low)));
        return _mm_cmpgt_epi8(Splat(static_cast<unsigned char>(0x81U + high - low)), shifted);
    }
    static Vec SetBits(Vec v, unsigned char c) { return _mm_or_si128(v, Splat(c)); }
    static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
    static Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(b, a); }
    static std::uint64_t Bits(Vec marks) { return static_cast<unsigned>(_mm_movemask_epi8(marks)); }
};

#endif

constexpr unsigned char kCarriageReturn = '\r';
constexpr unsigned char kEndOfText = 0x1A; // Ctrl-Z: nothing after it is input

// ---------------------------------------------------------------------------------------
// The classifier.

constexpr std::size_t kBlock = 64;

struct BlockMasks {
    std::uint64_t words = 0;       // word characters
    std::uint64_t initials = 0;    // the first letters of keywords (the lookup drops those
                                   // whose next byte rules a keyword out)
    std::uint64_t quotes = 0;      // double quotes
    std::uint64_t backslashes = 0; //
    std::uint64_t returns = 0;     // CR bytes not followed by LF (see ClassifyRare)
    std::uint64_t ends = 0;        // Ctrl-Z bytes: the input's end, or the buffer's sentinel
    std::uint64_t counted = 0;     // what the declarator counter acts on: ',' ';' '['
    std::uint64_t rare = 0;        // quotes, backslashes, CRs, Ctrl-Z: in few blocks
};

// Byte classes for the classifier that looks 16-entry tables up by nibble (Avx2): the class
// bits of byte c are kLowClasses[c & 15] & kHighClasses[c >> 4]. Bits 0 to 3 mark word
// characters (0x41-0x4F and 0x61-0x6F; 0x50-0x5A and 0x70-0x7A; digits; '_'), bits 4 and 5
// the keyword initials among the lowercase letters (0x60-0x6F; 0x70-0x7F), bit 6 the lowercase
// letters whose low nibble is that of a keyword's second letter. Each byte that the
// counter acts on has its own high nibble, and each rare byte its own low nibble: a byte is
// one of them when the entry of its nibble is the byte itself.
constexpr unsigned char kWordClasses = 0x0F;
constexpr unsigned char kInitialClasses = 0x30;
constexpr unsigned char kSecondClasses = 0x40;
using NibbleTable = std::array<unsigned char, 16>;

// The second letters of the keywords, all lowercase.
constexpr bool IsSecondLetter(unsigned c) {
    return IsKeywordLetter(c, 1);
}

constexpr NibbleTable LowClasses() {
    NibbleTable table{};
    for (unsigned n = 0; n < 16; ++n) {
        table.at(n) = static_cast<unsigned char>(
            (n >= 1 ? 0x01U : 0U) | (n <= 0xA ? 0x02U : 0U) | (n <= 9 ? 0x04U : 0U) |
            (n == 0xF ? 0x08U : 0U) | (IsInitial(0x60 + n) ? 0x10U : 0U) |
            (IsInitial(0x70 + n) ? 0x20U : 0U) | (IsSecondLetter(0x60 + n) ? 0x40U : 0U) |
            (IsSecondLetter(0x70 + n) ? 0x40U : 0U));
    }
    return table;
}
constexpr NibbleTable kLowClasses = LowClasses();
constexpr NibbleTable kHighClasses = {
    0, 0, 0, 0x04, 0x01, 0x02 | 0x08, 0x01 | 0x10 | 0x40, 0x02 | 0x20 | 0x40};

// Entry n is the one byte of `bytes` whose nibble (the high one with `high`) is n, or a byte
// whose nibble is not n.
template <std::size_t N>
constexpr NibbleTable OwnNibbles(const std::array<unsigned char, N>& bytes, bool high) {
    NibbleTable table{};
    for (unsigned n = 0; n < 16; ++n) {
        table.at(n) = n == 0 ? 0xFF : 0x00;
    }
    for (const unsigned char c : bytes) {
        table.at(high ? c >> 4U : c & 15U) = c;
    }
    return table;
}
constexpr NibbleTable kCountedByHigh = OwnNibbles<3>({',', ';', '['}, true);
constexpr NibbleTable kRareByLow = OwnNibbles<4>({'"', '\\', '\r', 0x1A}, false);

constexpr unsigned char ClassesOf(unsigned c) {
    return c >= 0x80 ? 0 : kLowClasses.at(c & 15U) & kHighClasses.at(c >> 4U);
}
constexpr bool AllBytes(bool (*holds)(unsigned)) {
    for (unsigned c = 0; c < 256; ++c) {
        if (!holds(c)) {
            return false;
        }
    }
    return true;
}
static_assert(AllBytes([](unsigned c) {
    return ((ClassesOf(c) & kWordClasses) != 0) == IsWordChar(c) &&
           ((ClassesOf(c) & kInitialClasses) != 0) == IsInitial(c) &&
           (!IsSecondLetter(c) || (ClassesOf(c) & kSecondClasses) != 0);
}));
static_assert(AllBytes([](unsigned c) {
    const bool counted = kCountedByHigh.at(c >> 4U) == c;
    const bool rare = c < 0x80 && kRareByLow.at(c & 15U) == c;
    return counted == (c == ',' || c == ';' || c == '[') &&
           rare == (c == '"' || c == '\\' || c == '\r' || c == 0x1A);
}));

// A byte of the run: one comparison where the run is a single byte value.
template <class B> inline auto InRun(typename B::Vec v, ByteRun run) {
    return run.low == run.high ? B::Equal(v, run.low) : B::InRange(v, run.low, run.high);
}

// The classifier by comparisons with the byte values and runs, over the vectors of back end
// B. Quotes, backslashes, CRs and Ctrl-Z are rare: one mask, `rare`, tells whether a block has
// any, and only then does ClassifyRare tell them apart.
template <class B> struct Compared {
    // The masks of the 64 bytes at p that every block needs.
    DECLSIZE_ALWAYS_INLINE static BlockMasks Classify(const unsigned char* p) {
        BlockMasks masks;
        for (std::size_t part = 0; part < kBlock / B::kWidth; ++part) {
            const unsigned char* q = p + part * B::kWidth;
            const auto v = B::Load(q);
            // Setting bit 5 maps 'A'..'Z' onto 'a'..'z' and nothing else onto them.
            const auto words =
                B::Or(B::Or(B::InRange(B::SetBits(v, 0x20), 'a', 'z'), B::InRange(v, '0', '9')),
                      B::Equal(v, '_'));
            auto initials = InRun<B>(v, kInitialRuns.runs[0]);
            for (std::size_t run = 1; run < kInitialRuns.count; ++run) {
                initials = B::Or(initials, InRun<B>(v, kInitialRuns.runs[run]));
            }
            const auto counted = B::Or(B::Or(B::Equal(v, ','), B::Equal(v, ';')), B::Equal(v, '['));
            const auto rare = B::Or(B::Or(B::Equal(v, '"'), B::Equal(v, '\\')),
                                    B::Or(B::Equal(v, kEndOfText), B::Equal(v, kCarriageReturn)));
            const unsigned shift = part * B::kWidth;
            masks.words |= B::Bits(words) << shift;
            masks.initials |= B::Bits(initials) << shift;
            masks.counted |= B::Bits(counted) << shift;
            masks.rare |= B::Bits(rare) << shift;
        }
        return masks;
    }

    // The masks of the rare bytes among the 64 at p, when `masks.rare` says there are some;
    // reads p[64] too. A CR is skipped wherever it stands, so that a word or the escape of a
    // quote goes on across it; before LF, which ends a word and escapes nothing, a CR may as
    // well be any other byte, so only the other CRs are marked.
    DECLSIZE_ALWAYS_INLINE static void ClassifyRare(const unsigned char* p, BlockMasks& masks) {
        for (std::size_t part = 0; part < kBlock / B::kWidth; ++part) {
            const unsigned char* q = p + part * B::kWidth;
            const auto v = B::Load(q);
            const unsigned shift = part * B::kWidth;
            masks.quotes |= B::Bits(B::Equal(v, '"')) << shift;
            masks.backslashes |= B::Bits(B::Equal(v, '\\')) << shift;
            const auto lineFeedAfter = B::Equal(B::Load(q + 1), '\n');
            masks.returns |= B::Bits(B::AndNot(B::Equal(v, kCarriageReturn), lineFeedAfter))
                             << shift;
            masks.ends |= B::Bits(B::Equal(v, kEndOfText)) << shift;
        }
    }
};

#if DECLSIZE_X86

// Built for AVX2 whatever the build's own target; run only where the processor has it.
#define DECLSIZE_AVX2 gnu::target("avx2")

// The classifier by table lookups, 32 bytes at a time with AVX2: the same masks as Compared's,
// by the same two functions. Only the functions here, each built for AVX2, handle its 256-bit
// vectors; what passes in and out of them is pointers and masks. So the code is right with
// either compiler, and whether or not they are inlined.
struct Avx2 {
    using Vec = __m256i;
    static constexpr std::size_t kWidth = 32;

    [[DECLSIZE_AVX2]] static Vec Load(const unsigned char* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    [[DECLSIZE_AVX2]] static Vec Splat(unsigned char c) {
        return _mm256_set1_epi8(static_cast<char>(c));
    }
    // The bytes where a and b are equal, as bits.
    [[DECLSIZE_AVX2]] static std::uint64_t Equal(Vec a, Vec b) {
        return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
    }
    // The bytes that share a bit with `bits` (below 128), as bits.
    [[DECLSIZE_AVX2]] static std::uint64_t AnyOf(Vec v, unsigned char bits) {
        const Vec shared = _mm256_and_si256(v, Splat(bits));
        return static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_cmpgt_epi8(shared, _mm256_setzero_si256())));
    }
    // Table lookups by nibble: each byte of `index` below 16 picks that entry of `table`, a
    // byte of 128 or more picks 0.
    [[DECLSIZE_AVX2]] static Vec Broadcast(const NibbleTable& table) {
        return _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
    }
    [[DECLSIZE_AVX2]] static Vec Lookup(Vec table, Vec index) {
        return _mm256_shuffle_epi8(table, index);
    }

    // Two lookups give each byte's classes, one more each the counted and rare bytes.
    [[DECLSIZE_AVX2]] static BlockMasks Classify(const unsigned char* p) {
        std::uint64_t words = 0;
        std::uint64_t initials = 0;
        std::uint64_t seconds = 0; // bytes that may be a keyword's second letter
        std::uint64_t counted = 0;
        std::uint64_t rare = 0;
        const Vec lowTable = Broadcast(kLowClasses);
        const Vec highTable = Broadcast(kHighClasses);
        const Vec countedTable = Broadcast(kCountedByHigh);
        const Vec rareTable = Broadcast(kRareByLow);
        for (std::size_t part = 0; part < kBlock / kWidth; ++part) {
            const Vec v = Load(p + part * kWidth);
            const Vec highNibbles = _mm256_and_si256(_mm256_srli_epi16(v, 4), Splat(0x0F));
            const Vec classes =
                _mm256_and_si256(Lookup(lowTable, v), Lookup(highTable, highNibbles));
            const unsigned shift = part * kWidth;
            words |= AnyOf(classes, kWordClasses) << shift;
            initials |= AnyOf(classes, kInitialClasses) << shift;
            seconds |= AnyOf(classes, kSecondClasses) << shift;
            counted |= Equal(Lookup(countedTable, highNibbles), v) << shift;
            rare |= Equal(Lookup(rareTable, v), v) << shift;
        }
        // A keyword's first letter is followed by its second or by a byte the exact reading
        // skips (a rare byte); the follower of the last byte lies in the next block.
        initials &= ((seconds | rare) >> 1) | (std::uint64_t{1} << 63);
        return {.words = words, .initials = initials, .counted = counted, .rare = rare};
    }

    // As Compared::ClassifyRare.
    [[DECLSIZE_AVX2]] static void ClassifyRare(const unsigned char* p, BlockMasks& masks) {
        for (std::size_t part = 0; part < kBlock / kWidth; ++part) {
            const unsigned char* q = p + part * kWidth;
            const Vec v = Load(q);
            const unsigned shift = part * kWidth;
            masks.quotes |= Equal(v, Splat('"')) << shift;
            masks.backslashes |= Equal(v, Splat('\\')) << shift;
            const std::uint64_t lineFeedAfter = Equal(Load(q + 1), Splat('\n'));
            masks.returns |= (Equal(v, Splat(kCarriageReturn)) & ~lineFeedAfter) << shift;
            masks.ends |= Equal(v, Splat(kEndOfText)) << shift;
        }
    }
};

#endif

// ---------------------------------------------------------------------------------------
// Strings and word starts, from the masks.

// Bit i of the result is the XOR of bits 0 to i of x.
constexpr std::uint64_t PrefixXor(std::uint64_t x) {
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    x ^= x << 32;
    return x;
}

// The bits from `from` up; from < 64.
constexpr std::uint64_t From(unsigned from) {
    return ~std::uint64_t{0} << from;
}

// The bits from `from` up to, but not including, `to`; from < to <= 64.
constexpr std::uint64_t Span(unsigned from, unsigned to) {
    return (~std::uint64_t{0} << from) & (~std::uint64_t{0} >> (64 - to));
}

// `flags` with each run of `through` bits set to the flag of the byte before the run; the
// flag before bit `from` is `before`. Bits below `from` must be clear in both masks.
constexpr std::uint64_t CarryThrough(std::uint64_t flags, std::uint64_t through, bool before,
                                     unsigned from) {
    const std::uint64_t flagBefore = (flags << 1) | (static_cast<std::uint64_t>(before) << from);
    const std::uint64_t seeded = through & ~(through << 1) & flagBefore;
    return flags | (through & ~(through + seeded));
}

// Bit i of a mask of flags, for the byte before byte i.
constexpr std::uint64_t Before(std::uint64_t flags, bool before, unsigned from) {
    return (flags << 1) | (static_cast<std::uint64_t>(before) << from);
}

constexpr bool Bit(std::uint64_t mask, unsigned i) {
    return ((mask >> i) & 1U) != 0;
}

// What the readers carry from one byte to the next: whether the word so far is non-empty,
// and for the symbol reader also whether it is inside a string literal and whether the last
// character was a backslash. CR bytes are not characters: they change none of these.
struct ReadState {
    bool inWord = false;
    bool inString = false;
    bool backslash = false;
};

// Where among bits from..to-1 the symbol reader starts a word with a keyword's first letter;
// `state` goes from the reader's state before bit `from` to its state after bit to - 1.
// Outside a string every quote opens one; inside, a quote closes it unless a backslash comes
// just before. The quotes that cannot be escaped toggle the state, so a prefix XOR over them
// gives the strings; an escaped quote outside every string opens one too, and joins the
// toggles one at a time (the rare case). Strings and CRs are skipped as if not there, so a
// word starts at a word character whose nearest byte before them is no word character: the
// word flag is carried through the runs of string bytes and CRs.
constexpr std::uint64_t SearchStartsAcross(const BlockMasks& masks, unsigned from, unsigned to,
                                           ReadState& state) {
    const std::uint64_t live = Span(from, to);
    const std::uint64_t words = masks.words & live;
    const std::uint64_t quotes = masks.quotes & live;
    const std::uint64_t returns = masks.returns & live;
    const std::uint64_t backslashes =
        CarryThrough(masks.backslashes & live, returns, state.backslash, from);
    const std::uint64_t escaped = quotes & Before(backslashes, state.backslash, from);
    std::uint64_t toggles = quotes & ~escaped;
    const std::uint64_t before = state.inString ? live : 0;
    std::uint64_t inside = (PrefixXor(toggles) ^ before) & live; // openers and what follows
    for (std::uint64_t opening = escaped & ~inside; opening != 0; opening = escaped & ~inside) {
        toggles |= opening & (~opening + 1);
        inside = (PrefixXor(toggles) ^ before) & live;
    }
    const std::uint64_t skipped = inside | toggles | returns;
    const std::uint64_t visible = words & ~skipped;
    const std::uint64_t carried = CarryThrough(visible, skipped, state.inWord, from);
    const std::uint64_t starts = visible & ~Before(carried, state.inWord, from);
    state.inWord = Bit(carried, to - 1);
    state.inString = Bit(inside, to - 1);
    state.backslash = Bit(backslashes, to - 1);
    return starts & masks.initials;
}

// The same, the short way, where the reader is outside a string and no quote or CR lies in
// bits from..to-1.
DECLSIZE_ALWAYS_INLINE inline std::uint64_t
PlainSearchStarts(const BlockMasks& masks, unsigned from, unsigned to, ReadState& state) {
    const std::uint64_t words = masks.words & Span(from, to);
    const std::uint64_t starts = words & ~Before(words, state.inWord, from);
    state.inWord = Bit(words, to - 1);
    state.backslash = Bit(masks.backslashes, to - 1);
    return starts & masks.initials;
}

// The same for the modifier handler, which takes a double quote for an ordinary character:
// only CR bytes are skipped.
constexpr std::uint64_t ModifierStarts(const BlockMasks& masks, unsigned from, unsigned to,
                                       bool& inWord) {
    const std::uint64_t live = Span(from, to);
    const std::uint64_t words = masks.words & live;
    const std::uint64_t carried = CarryThrough(words, masks.returns & live, inWord, from);
    const std::uint64_t starts = words & ~Before(carried, inWord, from) & masks.initials;
    inWord = Bit(carried, to - 1);
    return starts;
}

} // namespace declsize::detail
