// The counting rules over the input's blocks: the symbol reader, the declarator counter, the
// modifier handler and the dispatch. Included by declsize.cpp, whose opening comment tells how.
#pragma once

#include "declsize.h"
#include "text.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace declsize::detail {

// What the event reader returns for keyword k: kKeywordEvent + k, above every byte value.
constexpr int kKeywordEvent = 256;

// The white space that a "%d" conversion skips in the "C" locale (CR is no character here).
constexpr bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f';
}

// Whether any of the 8 bytes at `place` of a block may make the next letters of the text
// differ from the next bytes: a double quote, a CR not followed by LF, or a Ctrl-Z. `masks`
// points at the block's masks, followed by those of the next block wherever the 8 bytes
// can reach into it.
inline bool SkipsNear(const BlockMasks* masks, unsigned place) {
    const auto skips = [](const BlockMasks& m) { return m.quotes | m.returns | m.ends; };
    const std::uint64_t here = skips(masks[0]) >> place;
    const std::uint64_t next = (skips(masks[1]) << 1) << (kBlock - 1 - place);
    return ((here | next) & 0xFFU) != 0;
}

// `Trace` takes the console lines: void Adding(std::int64_t).
template <class Source, class Trace> class Scanner {
  public:
    // `buffer` must hold at least kBufferPadding + 1 bytes.
    Scanner(Source& source, std::span<unsigned char> buffer, Trace& trace,
            BackEnd backEnd = FastestBackEnd())
        : text_(source, buffer, ClassifierOf(backEnd)), trace_(trace) {}

    [[nodiscard]] std::int64_t PSize() const { return PSize_; }

    // The driver: one pass over the whole input, each keyword handed to its handler.
    // Returns ok or total_too_large.
    Outcome Run() {
        Cursor at;
        Declaration d; // a declaration that the symbol reader has begun to count
        text_.Resume(at);
        for (;;) {
            d = Declaration{};
            const int ret = ReadNextSymbol(at, d);
            if (ret < 0) {
                break;
            }
            // typedef, struct and union have no handler: the scan goes on after them, so the
            // members of a structure are counted and the names after its brace are not.
            if (IsModifier(ret)) {
                modifierHandler(at, ret);
            } else if (ret >= kEnum) {
                typeHandler(at, ret, d);
            }
            if (text_.Exhausted()) {
                break;
            }
        }
        return failed_ ? Outcome::total_too_large : Outcome::ok;
    }

  private:
    using Cursor = typename Text<Source>::Cursor;

    // One declaration as the counter sees it: elements counted so far, and whether the
    // declarator being read has had a bracket.
    struct Declaration {
        std::int64_t count = 0;
        bool didArray = false;
    };

    // -- The symbol reader.

    // Reads on to the end of the next keyword that begins a word and returns its index, or
    // -1 when the input is exhausted first. Each block gives the places where a word starts
    // with a keyword's first letter (strings skipped); each is tested for a keyword in one
    // comparison, and read letter by letter only where a string or a CR may split the word.
    // The search of a block takes the short way where no string or CR can be in its way.
    DECLSIZE_ALWAYS_INLINE int ReadNextSymbol(Cursor& at, Declaration& d) {
        ReadState state;
        for (;;) {
            text_.Track(at);
            const bool plain =
                ((at.masks->quotes | at.masks->returns) & at.Live()) == 0 && !state.inString;
            const int found =
                plain ? SearchPlainBlock(at, d, state) : SearchBlockAcross(at, d, state);
            if (found != kSearchOn) {
                return found;
            }
        }
    }

    // What the block searches return to go on searching from the cursor, with `state` the
    // reader's state there; otherwise they return the keyword found, or -1.
    static constexpr int kSearchOn = -2;

    // Searches the cursor's block from the cursor, where no string goes on into it and no
    // quote or CR lies ahead in it: its starts are found once, and a declaration counted
    // within it leaves the starts after its semicolon as they were.
    DECLSIZE_ALWAYS_INLINE int SearchPlainBlock(Cursor& at, Declaration& d, ReadState& state) {
        const unsigned from = at.Offset();
        std::uint64_t starts =
            from < at.end ? PlainSearchStarts(*at.masks, from, at.end, state) : 0;
        unsigned counted = 0; // the starts before it lie in a declaration counted here
        while (starts != 0) {
            const auto place = static_cast<unsigned>(std::countr_zero(starts));
            starts &= starts - 1;
            if (place < counted) {
                continue;
            }
            if (const int k = KeywordAt(at.Byte(place)); k >= 0) {
                const int semicolon = TakeKeyword(at, place, k, d);
                if (semicolon < 0) {
                    return failed_ ? -1 : k;
                }
                counted = static_cast<unsigned>(semicolon) + 1;
            } else if (MaySplit(at, place)) {
                return ReadSplitWord(at, place, state);
            }
        }
        return text_.Pass(at) ? kSearchOn : -1;
    }

    // The same where strings or CRs may lie ahead: whatever is read at a start moves the
    // cursor past what the starts were found for, so the search goes on from there afresh.
    DECLSIZE_ALWAYS_INLINE int SearchBlockAcross(Cursor& at, Declaration& d, ReadState& state) {
        const unsigned from = at.Offset();
        std::uint64_t starts =
            from < at.end ? SearchStartsAcross(*at.masks, from, at.end, state) : 0;
        while (starts != 0) {
            const auto place = static_cast<unsigned>(std::countr_zero(starts));
            starts &= starts - 1;
            if (const int k = KeywordAt(at.Byte(place)); k >= 0) {
                const int semicolon = TakeKeyword(at, place, k, d);
                if (semicolon < 0) {
                    return failed_ ? -1 : k;
                }
                at.at = at.Byte(static_cast<unsigned>(semicolon) + 1);
                state = ReadState{};
                return kSearchOn;
            }
            if (MaySplit(at, place)) {
                return ReadSplitWord(at, place, state);
            }
        }
        return text_.Pass(at) ? kSearchOn : -1;
    }

    // Takes keyword k, which begins at `place` of the cursor's block, and counts a
    // declaration of a type keyword on as far as the block allows. Returns the place of the
    // declaration's semicolon when it ends in the block, its bytes added; otherwise -1, with
    // the cursor and `d` where the keyword's handler goes on, or after the total failed.
    DECLSIZE_ALWAYS_INLINE int TakeKeyword(Cursor& at, unsigned place, int k, Declaration& d) {
        at.at = KeywordEnd(at.Byte(place));
        // A keyword's letters are none of the bytes the counter acts on, so its search may
        // start right after the word's first letter.
        const int semicolon = k >= kEnum ? CountInBlock(at, place + 1, d) : -1;
        if (semicolon < 0) {
            return -1;
        }
        // The starts are not cut at the semicolon: the next keyword test then need not wait
        // for this declaration's count.
        AddProduct(d.count, kBytesPerElement[static_cast<std::size_t>(k)]);
        d = Declaration{};
        return failed_ ? -1 : semicolon;
    }

    // Whether a string, CR or Ctrl-Z may split the word that starts at `place`; where this
    // block and the next have no rare byte, nothing can.
    static bool MaySplit(const Cursor& at, unsigned place) {
        return (at.masks[0].rare | at.masks[1].rare) != 0 && SkipsNear(at.masks, place);
    }

    // Reads the word that starts at `place` letter by letter: returns the keyword it begins
    // with, or -1 at the end of the input, or kSearchOn with the cursor after what was read,
    // inside the word.
    int ReadSplitWord(Cursor& at, unsigned place, ReadState& state) {
        const int k = ReadWord(at.Byte(place), true);
        text_.Resume(at);
        if (k >= 0 || text_.Exhausted()) {
            return k;
        }
        state = ReadState{.inWord = true};
        return kSearchOn;
    }

    // Counts the declaration that begins at the cursor as far as its block lets it be
    // counted from the masks alone: returns the place of its semicolon, or -1 with the
    // cursor and `d` where typeHandler must go on.
    DECLSIZE_ALWAYS_INLINE int CountInBlock(Cursor& at, unsigned from, Declaration& d) {
        std::uint64_t events = from < at.end ? at.masks->counted & at.valid & From(from) : 0;
        unsigned resume = at.end; // where the counter goes on once the events run out
        while (events != 0) {
            const auto event = static_cast<unsigned>(std::countr_zero(events));
            events &= events - 1;
            const unsigned char c = *at.Byte(event);
            if (c != '[') {
                if (Declarator(at, c, d)) {
                    return static_cast<int>(event);
                }
                continue;
            }
            std::int64_t number = 0;
            const int plainEnd = PlainBracketNumber(at, event + 1, number);
            if (plainEnd < 0) { // no plain number: read exactly from the bracket on
                resume = event;
                break;
            }
            const auto after = static_cast<unsigned>(plainEnd);
            d.didArray = true;
            Add(d.count, number);
            // Only the byte after the digits, read and discarded, can be an event to skip;
            // testing for it first keeps the search from waiting for the number. Where that
            // byte lies in the next block, the rest of this block was digits.
            if (after > kBlock) {
                resume = after;
                break;
            }
            if (Bit(at.masks->counted, after - 1)) {
                events &= after < kBlock ? From(after) : 0;
            }
        }
        at.at = at.Byte(resume);
        return -1;
    }

    // A bracket number of one to seven plain digits from place `from` of the cursor's block,
    // followed by a byte that is neither CR nor Ctrl-Z: sets `number` and returns the place
    // after that byte (it may lie in the next block), or -1. The digits are found and
    // converted in one 8-byte word, without a branch per digit.
    static int PlainBracketNumber(const Cursor& at, unsigned from, std::int64_t& number) {
        const unsigned char* p = at.Byte(from);
        const std::uint64_t bytes = Load8(p);
        const std::uint64_t digits = Portable::InRange(bytes, '0', '9');
        const auto count = static_cast<unsigned>(std::countr_zero(~digits & Portable::kHigh)) / 8;
        if (count == 0 || count == 8 || p[count] == kCarriageReturn || p[count] == kEndOfText) {
            return -1;
        }
        // The digits, most significant first, moved to the top bytes; then pairs, quads and
        // octets of digits are joined.
        std::uint64_t x = (bytes & (Portable::kOnes * 0x0F)) << (8 * (8 - count));
        x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFU;
        x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFU;
        x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFU;
        number = static_cast<std::int64_t>(x);
        return static_cast<int>(from + count) + 1;
    }

    // Reads the word that begins at `from` letter by letter, as long as it can become a
    // keyword, and returns the keyword it begins with, or -1 with text_.at after the letter
    // that rules a keyword out, or at the first character after the word.
    // `skipStrings`: the symbol reader's way, in which a string inside the word is skipped.
    [[gnu::noinline]] int ReadWord(const unsigned char* from, bool skipStrings) {
        text_.at = from;
        std::array<char, 8> word{};
        std::size_t length = 0;
        int match = kPrefix;
        for (int c = text_.Peek(); c >= 0 && match == kPrefix; c = text_.Peek()) {
            if (skipStrings && c == '"') {
                ++text_.at;
                SkipString();
            } else if (IsWordChar(static_cast<unsigned>(c))) {
                ++text_.at;
                word.at(length++) = static_cast<char>(c);
                match = Match({word.data(), length});
            } else {
                break;
            }
        }
        return match >= 0 ? match : -1;
    }

    // Skips a string literal whose opening quote has been read: up to the next double quote
    // that does not directly follow a backslash, or to the end of the input. Only the one
    // character before a quote is looked at, so in "\\" the last quote does not end it.
    void SkipString() {
        bool afterBackslash = false;
        for (int c = text_.Peek(); c >= 0; c = text_.Peek()) {
            ++text_.at;
            if (c == '"' && !afterBackslash) {
                return;
            }
            afterBackslash = c == '\\';
        }
    }

    // -- The declarator counter.

    // After an opening bracket: reads a decimal number as a "%d" conversion does (white
    // space, an optional sign, digits; the first other character stays unread), then reads
    // and discards one more character. Returns what the bracket adds to the count: the
    // number if it is positive, else 0 (also when no digit came). A short number of plain
    // digits followed by a plain byte is read straight from the buffer.
    DECLSIZE_ALWAYS_INLINE std::int64_t ReadBracket(Cursor& at) {
        std::int64_t number = 0;
        if (const int after = PlainBracketNumber(at, at.Offset(), number); after >= 0) {
            at.at = at.Byte(static_cast<unsigned>(after));
            text_.Track(at);
            return number;
        }
        number = ReadBracketExactly(at.at);
        text_.Resume(at);
        return number;
    }

    // The same, one character at a time from `from`; leaves text_.at after the number.
    [[gnu::noinline]] std::int64_t ReadBracketExactly(const unsigned char* from) {
        text_.at = from;
        int c = text_.Peek();
        for (; c >= 0 && IsSpace(c); c = text_.Peek()) {
            ++text_.at;
        }
        const bool negative = c == '-';
        if (c == '+' || negative) {
            ++text_.at;
            c = text_.Peek();
        }
        std::int64_t value = 0;
        const bool digits = c >= '0' && c <= '9';
        for (; c >= '0' && c <= '9'; c = text_.Peek()) {
            if (__builtin_mul_overflow(value, 10, &value) ||
                __builtin_add_overflow(value, negative ? '0' - c : c - '0', &value)) {
                Fail();
                break;
            }
            ++text_.at;
        }
        text_.at += text_.Peek() >= 0 ? 1 : 0;
        return digits && value > 0 && !failed_ ? value : 0;
    }

    // Acts on c, a comma, semicolon or opening bracket just taken; true at the semicolon
    // that ends the declaration. Each declarator counts one element at the comma or
    // semicolon that ends it, unless it had a bracket: then the bracket numbers count.
    DECLSIZE_ALWAYS_INLINE bool Declarator(Cursor& at, unsigned char c, Declaration& d) {
        if (c == '[') {
            d.didArray = true;
            Add(d.count, ReadBracket(at));
            return false;
        }
        if (!d.didArray) {
            Add(d.count, 1);
        }
        d.didArray = false;
        return c == ';';
    }

    // Counts the declaration that follows a keyword, up to its semicolon, and adds its
    // bytes to the total. Looks at nothing but commas, semicolons and opening brackets.
    DECLSIZE_ALWAYS_INLINE void typeHandler(Cursor& at, int type, Declaration d = {}) {
        bool inWord = false; // (not looked at: the counter takes no words)
        for (int c = NextEvent<false>(at, inWord); c >= 0 && !failed_;
             c = NextEvent<false>(at, inWord)) {
            if (Declarator(at, static_cast<unsigned char>(c), d) || text_.Exhausted()) {
                break;
            }
        }
        AddProduct(d.count, kBytesPerElement[static_cast<std::size_t>(type)]);
    }

    // The next comma, semicolon or opening bracket, taken, or -1 at the end of the input;
    // kWords: also a keyword that begins a word (after a modifier), read to its end and
    // returned as kKeywordEvent + its index. `inWord`: the word so far is non-empty.
    template <bool kWords> DECLSIZE_ALWAYS_INLINE int NextEvent(Cursor& at, bool& inWord) {
        for (;;) {
            text_.Track(at);
            const unsigned from = at.Offset();
            bool wordAtEnd = inWord;
            std::uint64_t starts = 0;
            if constexpr (kWords) {
                starts = from < at.end ? ModifierStarts(*at.masks, from, at.end, wordAtEnd) : 0;
            }
            const std::uint64_t events = starts | (at.masks->counted & at.Live());
            if (events == 0) {
                inWord = wordAtEnd;
                if (!text_.Pass(at)) {
                    return -1;
                }
                continue;
            }
            const auto place = static_cast<unsigned>(std::countr_zero(events));
            const unsigned char* c = at.Byte(place);
            if (!Bit(starts, place)) {
                at.at = c + 1;
                inWord = false;
                return *c;
            }
            int k = KeywordAt(c);
            if (k < 0 && SkipsNear(at.masks, place)) {
                k = ReadWord(c, false);
                text_.Resume(at);
            } else {
                at.at = k < 0 ? c + 1 : KeywordEnd(c);
            }
            if (k >= 0) {
                return kKeywordEvent + k;
            }
            if (text_.Exhausted()) {
                return -1;
            }
            inWord = true;
        }
    }

    // -- The modifier handler, for unsigned, signed, long and short. A keyword that begins a
    // word after the modifier hands the declaration to typeHandler and adds the modifier's
    // correction; without one the declarators are counted here with the modifier's size.
    // Both ways end with a traced addition of count * tsize: after a keyword, count holds
    // what was counted before it (0 in a well-formed declaration), tsize the correction.
    DECLSIZE_ALWAYS_INLINE void modifierHandler(Cursor& at, int modifier) {
        std::int64_t tsize = ModifierBytes(modifier);
        Declaration d;
        bool inWord = false;
        for (int c = NextEvent<true>(at, inWord); c >= 0 && !failed_;
             c = NextEvent<true>(at, inWord)) {
            if (c >= kKeywordEvent) {
                const int keyword = c - kKeywordEvent;
                std::int64_t t = PSize_;
                typeHandler(at, keyword);
                if (failed_) {
                    break;
                }
                t = PSize_ - t;
                tsize = Correction(keyword, modifier);
                AddTraced(keyword == kDouble ? t / 8 : t, tsize);
                break;
            }
            if (Declarator(at, static_cast<unsigned char>(c), d) || text_.Exhausted()) {
                break;
            }
        }
        AddTraced(d.count, tsize);
    }

    // -- Exact arithmetic: every sum and product fits in signed 64 bits, or the scan fails.

    DECLSIZE_ALWAYS_INLINE void Add(std::int64_t& sum, std::int64_t amount) {
        std::int64_t result = 0;
        if (__builtin_add_overflow(sum, amount, &result)) {
            Fail();
            return;
        }
        sum = result;
    }

    // Adds count * size to the total and returns it.
    DECLSIZE_ALWAYS_INLINE std::int64_t AddProduct(std::int64_t count, std::int64_t size) {
        std::int64_t amount = 0;
        if (__builtin_mul_overflow(count, size, &amount)) {
            Fail();
        }
        Add(PSize_, amount);
        return amount;
    }

    [[gnu::noinline]] void AddTraced(std::int64_t count, std::int64_t tsize) {
        const std::int64_t amount = AddProduct(count, tsize);
        if (!failed_) {
            trace_.Adding(amount);
        }
    }

    // Ends the scan: an amount left the signed 64-bit range.
    void Fail() {
        failed_ = true;
        text_.Exhaust();
    }

    Text<Source> text_;
    Trace& trace_;
    bool failed_ = false;    // an amount did not fit; the scan has stopped
    std::int64_t PSize_ = 0; // the total in bytes
};

} // namespace declsize::detail
