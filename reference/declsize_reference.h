// The counting rules read one character at a time from the text as a text-mode reader sees
// it: the reference that the counting core must agree with, whatever buffer size it reads
// through. Plain and slow on purpose; shared by the core's tests and its fuzz target.
#pragma once

#include "declsize.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace reference {

// Computes the bytes that C declarations in a text take, by scanning for keywords rather than
// parsing. The constructor filters the text once; Run then asks ReadNextSymbol for keywords and
// hands the rest of each declaration to Type or Modifier, which both count through Declarator and
// Bracket. They share one read position, so whatever one of them consumes the next never sees.
// Sums and products go through Add and Times, whose overflow exception ends the Run.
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

    // Position and totals are not reset, so a second Run would go on where the first stopped.
    declsize::Count Run() {
        declsize::Count result;
        try {
            for (;;) {
                const int keyword = ReadNextSymbol();
                if (keyword < 0) {
                    break;
                }
                // typedef, struct and union (0 to 2) add nothing; scanning goes on inside them.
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
            // The trace keeps the additions made before the overflow.
            result.outcome = declsize::Outcome::total_too_large;
        }
        return result;
    }

    // The sum of the additions that are not traced (every declaration's own bytes), as far as
    // the last Run got; with the traced ones it makes up the total.
    [[nodiscard]] std::int64_t untraced() const { return untraced_; }

  private:
    struct Overflow {};

    // A keyword's index is its number everywhere else: Run's ranges, kSize and the tests in
    // Modifier depend on this order.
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
            // Without the cast, a byte of 0x80 or more could come out negative and pass for the
            // end of the text.
            return static_cast<unsigned char>(text_[at_++]);
        }
        exhausted_ = true;
        return -1;
    }

    // Looking past the end does not set exhausted_; only Get does.
    int Peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }

    int MatchKeyword(const std::string& word) const {
        for (int k = 0; k < 11; ++k) {
            if (word == kKeywords[k]) {
                return k;
            }
        }
        return -1;
    }

    // The word is compared after every character, so a keyword matches as soon as a word begins
    // with it: "integer" yields int and leaves "eger" unread, while "print" yields nothing.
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
            // A negative number is built downwards, so its overflow is caught too, although it
            // would count as 0.
            value = Add(Times(value, 10), negative ? -digit : digit);
            digits = true;
        }
        // Normally the ']'. For "[N]" it is the N, and the bracket adds 0.
        Get();
        return digits && value > 0 ? value : 0;
    }

    // One character of a declaration as the counter sees it; true at its semicolon.
    bool Declarator(int c, std::int64_t& count, bool& didArray) {
        if (c == ',') {
            // An array has already added its length, so its name is not counted again: "a, b[10],
            // c;" gives 1, then 11, then 12.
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
        // Bytes by keyword number. The entries below 7 are reached only through Modifier, as in
        // "unsigned long x;".
        static constexpr std::int64_t kSize[] = {0, 0, 0, 2, 2, 4, 2, 2, 2, 1, 8};
        std::int64_t count = 0;
        bool didArray = false;
        for (int c = Get(); c >= 0; c = Get()) {
            if (Declarator(c, count, didArray)) {
                break;
            }
        }
        const std::int64_t bytes = Times(count, kSize[type]);
        total_ = Add(total_, bytes);
        // Needs no check: no amount is negative, so this never exceeds total_, which was just
        // checked.
        untraced_ += bytes;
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
                // Type adds the plain size itself; the difference shows what it added, and only
                // the modifier's extra remains to be traced. "long int x;" adds 2 in Type and 2 *
                // 1 here, 4 in all.
                std::int64_t t = total_;
                Type(k);
                t = total_ - t;
                tsize = (k == 8 && modifier == 5)    ? 1
                        : (k == 10 && modifier == 5) ? 9
                        : (k == 10 && modifier == 6) ? 7
                                                     : 0;
                if (k == 10) {
                    // Turns bytes back into a number of doubles, since 9 and 7 are amounts for
                    // each one.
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
        // Reached after a nested type as well, usually with a count of 0, so "long int x;" traces
        // 2 and then 0.
        Traced(Times(count, tsize), trace);
    }

    void Traced(std::int64_t amount, std::string& trace) {
        // Added first, so an amount that overflows leaves no line in the trace.
        total_ = Add(total_, amount);
        trace += "\nAdding " + std::to_string(amount);
    }

    std::string text_;
    std::size_t at_ = 0;
    bool exhausted_ = false;
    std::int64_t total_ = 0;
    std::int64_t untraced_ = 0;
};

} // namespace reference
