// The declaration size counter.
//
// The input is C-like text. Eleven keywords are recognised, and only at the start of a word:
// a keyword counts as soon as its last letter is read, so 'integer' is taken as int and the
// rest of the word is left to whoever reads on. The scan alternates between two readers. The
// symbol reader (ReadNextSymbol) skips ahead to the next keyword, passing over string
// literals; the keyword then hands the following stretch of text, up to the semicolon that
// ends the declaration, to its handler. The declarator counter (typeHandler) counts one
// element at each comma or semicolon, or the positive numbers in brackets instead, and adds
// count times the bytes per element to the total PSize. The modifier handler
// (modifierHandler, for unsigned, signed, long and short) looks for a keyword after the
// modifier: when one comes, the declarator counter counts the declaration and the modifier
// adds a correction (long int 4 bytes, long double 17, short double 15); when none comes, it
// counts the declarators itself. It traces each addition on the console. Comments are not
// recognised and nothing is parsed beyond commas, semicolons and bracket numbers: the counts
// are those of this fixed set of rules, not of a compiler.
//
// The input is read once, front to back, through one buffer of fixed size, and nothing of it
// is kept: the current word is one node of a small keyword trie (a word that has left the
// trie can never become a keyword, however long it grows), and the declaration state is a
// count and two flags. Every reader is a loop over the buffer driven by a byte table; the
// buffer ends in a Ctrl-Z sentinel, so the loops test for the buffer's end only when they
// meet that one byte value, which they have to look at anyway since it ends the input. CR
// bytes are dropped by the same tables. Time is O(input) with a small constant: one table
// step per byte, and a refill per buffer. Memory is the buffer, the tables (under 30 KB) and
// the console buffer, whatever the size of the input.
//
// All sums and products are exact in signed 64 bits; one that would leave that range ends the
// run with an error instead of a figure.

#include "declsize.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace declsize {

std::string_view MessageFor(Outcome outcome) {
    switch (outcome) {
    case Outcome::ok:
        return "";
    case Outcome::cannot_open_input:
        return "\nAbnormal termination. Cannot open Input.TXT";
    case Outcome::total_too_large:
        return "\nAbnormal termination. Total does not fit in 64 bits";
    case Outcome::cannot_write_output:
        return "\nAbnormal termination. Cannot write Output.TXT";
    case Outcome::no_memory:
        return "\nAbnormal termination. Not enough memory";
    }
    return "";
}

namespace {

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
    for (const std::string_view a : SymbolTable) {
        for (const std::string_view b : SymbolTable) {
            if (a != b && b.substr(0, a.size()) == a) {
                return false;
            }
        }
    }
    return true;
}
// A keyword ends the word's walk through the trie, so no keyword may lead on to another.
static_assert(NoKeywordIsAPrefixOfAnother());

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
                next = static_cast<std::uint8_t>(kDead);
                if (node != kDead) {
                    std::array<char, 16> grown{};
                    const std::string_view word = kPrefixes.text[at];
                    for (std::size_t i = 0; i < word.size(); ++i) {
                        grown[i] = word[i];
                    }
                    grown[word.size()] = static_cast<char>(c);
                    const std::string_view longer(grown.data(), word.size() + 1);
                    for (int k = 0; k < SymbolCount; ++k) {
                        if (SymbolTable[static_cast<std::size_t>(k)] == longer) {
                            next = static_cast<std::uint8_t>(kAccept + k);
                        }
                    }
                    if (const int found = kPrefixes.Find(longer); found >= 0) {
                        next = static_cast<std::uint8_t>(found);
                    }
                }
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

// The bytes the declarator counter acts on. CR is among the ignored bytes, as it must be.
enum CountClass : std::uint8_t { kPlain, kCountComma, kCountSemicolon, kCountBracket, kCountEnd };

constexpr std::array<std::uint8_t, 256> BuildCountTable() {
    std::array<std::uint8_t, 256> table{};
    table[','] = kCountComma;
    table[';'] = kCountSemicolon;
    table['['] = kCountBracket;
    table[kEndOfText] = kCountEnd;
    return table;
}

constexpr std::array<std::uint8_t, 256> kCountTable = BuildCountTable();

// The bytes the string skipper acts on.
enum StringClass : std::uint8_t {
    kStringPlain,
    kStringQuote,
    kStringBackslash,
    kStringDropped,
    kStringEnd
};

constexpr std::array<std::uint8_t, 256> BuildStringTable() {
    std::array<std::uint8_t, 256> table{};
    table['"'] = kStringQuote;
    table['\\'] = kStringBackslash;
    table[kCarriageReturn] = kStringDropped;
    table[kEndOfText] = kStringEnd;
    return table;
}

constexpr std::array<std::uint8_t, 256> kStringTable = BuildStringTable();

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
    if (b != 0 && a > kMax / b) {
        return false;
    }
    product = a * b;
    return true;
}

// ---------------------------------------------------------------------------------------
// The scanner: the input buffer, the readers and the handlers over it.
//
// `Source` hands out the raw bytes of the input: std::size_t Read(unsigned char*, std::size_t)
// fills up to that many bytes and returns how many, 0 at the end. `Trace` takes the console
// lines: void Adding(std::int64_t).

template <class Source, class Trace> class Scanner {
  public:
    // `buffer` must hold at least two bytes: one of input and the sentinel after it.
    Scanner(Source& source, std::span<unsigned char> buffer, Trace& trace)
        : source_(source), buffer_(buffer), trace_(trace) {
        limit_ = buffer_.data();
        *limit_ = kEndOfText;
        at_ = limit_;
    }

    // The driver: one pass over the whole input. Returns ok or total_too_large.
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
        const std::size_t got = source_.Read(buffer_.data(), buffer_.size() - 1);
        if (got == 0) {
            Exhaust();
            return false;
        }
        limit_ = buffer_.data() + got;
        *limit_ = kEndOfText;
        at_ = buffer_.data();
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
    int ReadNextSymbol() {
        std::uint8_t word = 0;
        for (;;) {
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

    // Skips a string literal whose opening quote has been read: up to the next double quote
    // that does not directly follow a backslash, or to the end of the input. Only the one
    // character before a quote is looked at, so in "\\" the last quote does not end it.
    void SkipString() {
        bool afterBackslash = false;
        for (;;) {
            switch (kStringTable[*at_++]) {
            case kStringPlain:
                afterBackslash = false;
                break;
            case kStringBackslash:
                afterBackslash = true;
                break;
            case kStringQuote:
                if (!afterBackslash) {
                    return;
                }
                afterBackslash = false;
                break;
            case kStringDropped:
                break;
            default:
                if (!Continue()) {
                    return;
                }
                break;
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
    // to the total. Looks at nothing but commas, semicolons and opening brackets.
    void typeHandler(int type) {
        const std::int64_t tsize = BytesPerElement(type);
        std::int64_t count = 0;
        bool didArray = false;
        bool decEnd = false;
        while (!decEnd) {
            switch (kCountTable[*at_++]) {
            case kPlain:
                break;
            case kCountComma:
                CountDeclarator(count, didArray);
                didArray = false;
                break;
            case kCountSemicolon:
                CountDeclarator(count, didArray);
                decEnd = true;
                break;
            case kCountBracket:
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

    Source& source_;
    std::span<unsigned char> buffer_;
    Trace& trace_;
    unsigned char* at_ = nullptr;
    unsigned char* limit_ = nullptr;
    bool exhausted_ = false; // a read has found no character left
    bool failed_ = false;    // an amount did not fit; the scan has stopped
    std::int64_t PSize_ = 0; // the total in bytes
};

// Formats "\nAdding N" and the like into `out`, which must hold 40 characters. Returns the
// length.
std::size_t FormatLine(std::string_view prefix, std::int64_t value, char* out) {
    std::size_t used = prefix.copy(out, prefix.size());
    used = static_cast<std::size_t>(std::to_chars(out + used, out + 40, value).ptr - out);
    return used;
}

// ---------------------------------------------------------------------------------------
// Sources and sinks of the scanner.

// The input held in memory, handed out at most `chunk` bytes per read.
struct MemorySource {
    std::string_view rest;
    std::size_t chunk;

    std::size_t Read(unsigned char* into, std::size_t capacity) {
        const std::size_t got = std::min({rest.size(), chunk, capacity});
        rest.copy(reinterpret_cast<char*>(into), got);
        rest.remove_prefix(got);
        return got;
    }
};

struct StringTrace {
    std::string& text;

    void Adding(std::int64_t amount) {
        std::array<char, 40> line{};
        text.append(line.data(), FormatLine("\nAdding ", amount, line.data()));
    }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// "Input.TXT", read in large blocks; remembers whether a read failed.
struct FileSource {
    std::FILE* file;
    bool failed = false;

    std::size_t Read(unsigned char* into, std::size_t capacity) {
        const std::size_t got = std::fread(into, 1, capacity, file);
        if (got < capacity && std::ferror(file)) {
            failed = true;
        }
        return got;
    }
};

// Standard output through one large buffer, written out only when full and at the end.
class Console {
  public:
    void Adding(std::int64_t amount) { Line("\nAdding ", amount); }

    void Line(std::string_view prefix, std::int64_t value) {
        if (buffer_.size() - used_ < 40) {
            Flush();
        }
        used_ += FormatLine(prefix, value, buffer_.data() + used_);
    }

    void Text(std::string_view text) {
        Flush();
        std::fwrite(text.data(), 1, text.size(), stdout);
    }

    void Flush() {
        std::fwrite(buffer_.data(), 1, used_, stdout);
        used_ = 0;
    }

  private:
    std::array<char, 1 << 16> buffer_{};
    std::size_t used_ = 0;
};

constexpr std::size_t kInputBufferSize = std::size_t{1} << 17;

} // namespace

Count CountDeclarations(std::string_view input, std::size_t buffer_size) {
    Count result;
    try {
        const std::size_t chunk = buffer_size == 0 ? 1 : buffer_size;
        std::vector<unsigned char> buffer(chunk + 1);
        MemorySource source{input, chunk};
        StringTrace trace{result.trace};
        Scanner scanner(source, std::span<unsigned char>(buffer), trace);
        result.outcome = scanner.Run();
        result.total = scanner.PSize();
    } catch (const std::bad_alloc&) {
        result.outcome = Outcome::no_memory;
    } catch (const std::length_error&) {
        result.outcome = Outcome::no_memory;
    }
    return result;
}

Outcome WriteOutput(std::int64_t total) {
    std::array<char, 24> digits{};
    const std::size_t length = static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), total).ptr - digits.data());
    // A name of our own beside "Output.TXT", created exclusively so that no other file is
    // ever overwritten by the temporary one.
    std::array<char, 64> temporary{};
    File out;
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < 100 && !out; ++attempt) {
        std::snprintf(temporary.data(), temporary.size(), "Output.TXT.%llx.tmp", ticks + attempt);
        out.reset(std::fopen(temporary.data(), "wbx"));
    }
    if (!out) {
        return Outcome::cannot_write_output;
    }
    const bool written =
        std::fwrite(digits.data(), 1, length, out.get()) == length && std::fflush(out.get()) == 0;
    const bool closed = std::fclose(out.release()) == 0;
    if (!written || !closed || std::rename(temporary.data(), "Output.TXT") != 0) {
        std::remove(temporary.data());
        return Outcome::cannot_write_output;
    }
    return Outcome::ok;
}

int RunProgram() {
    // Static so that the program holds no heap memory of its own; the scan needs nothing else.
    static std::array<unsigned char, kInputBufferSize + 1> buffer;
    static Console console;

    Outcome outcome = Outcome::ok;
    std::int64_t total = 0;
    {
        const File in(std::fopen("Input.TXT", "rb"));
        if (!in) {
            outcome = Outcome::cannot_open_input;
        } else {
            // The scanner reads in blocks of its own; a stream buffer would only copy twice.
            std::setvbuf(in.get(), nullptr, _IONBF, 0);
            FileSource source{in.get()};
            Scanner scanner(source, std::span<unsigned char>(buffer), console);
            outcome = scanner.Run();
            total = scanner.PSize();
            // A folder opens but cannot be read; a failed read spoils the total.
            if (source.failed) {
                outcome = Outcome::cannot_open_input;
            }
        }
    }
    if (outcome == Outcome::ok) {
        console.Line("\n", total);
        outcome = WriteOutput(total);
    }
    console.Text(MessageFor(outcome));
    std::fflush(stdout);
    return outcome == Outcome::ok ? 0 : 255;
}

} // namespace declsize
