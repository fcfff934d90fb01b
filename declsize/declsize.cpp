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
// The input is read once, front to back, through one buffer of fixed size that ends in a
// Ctrl-Z sentinel. One classification per block of 64 bytes (32 bytes per instruction with
// AVX2, 16 with SSE2, 8 in a 64-bit integer elsewhere) gives bit masks of its word characters,
// keyword first letters, commas, semicolons and brackets, and one of its rare bytes; only a
// block that has any gets separate masks of its quotes, backslashes, CRs and Ctrl-Z.
// A few dozen bit operations then give the strings (a prefix XOR over the quotes) and the
// word starts, each compared with the one keyword that can begin there, 8 bytes at once; the
// handlers walk the set bits of the same masks. A bracket number of up to seven plain digits
// is read 8 bytes at once; only a longer or unusual one and a word that a string, CR or
// Ctrl-Z may split are read a character at a time.
// Time is O(input): a few instructions per 64 bytes, and a few dozen per word start, keyword
// and bracket. Memory is the input buffer, the masks of 65 blocks and the console buffer,
// whatever the input's size.
//
// All sums and products are exact in signed 64 bits; one that would leave that range ends the
// run with an error instead of a figure.

#include "declsize.h"
#include "scanner.h"

#include "allocated.h"
#include "console.h"
#include "input_file.h"
#include "messages.h"
#include "output_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <span>
#include <vector>

namespace declsize {

namespace {

// Every Outcome with its console message, in the order of the enumeration.
using OutcomeMessage = batch::OutcomeMessage<Outcome>;
constexpr std::array kMessages{
    OutcomeMessage{Outcome::ok, ""},
    OutcomeMessage{Outcome::cannot_open_input, "\nAbnormal termination. Cannot open Input.TXT"},
    OutcomeMessage{Outcome::total_too_large,
                   "\nAbnormal termination. Total does not fit in 64 bits"},
    OutcomeMessage{Outcome::cannot_write_output, "\nAbnormal termination. Cannot write Output.TXT"},
    OutcomeMessage{Outcome::no_memory, "\nAbnormal termination. Not enough memory"},
};
static_assert(batch::IsMessageTable(kMessages), "one message per Outcome, in its order");
static_assert(static_cast<std::size_t>(Outcome::no_memory) + 1 == kMessages.size(),
              "the last Outcome closes the table");

} // namespace

std::string_view MessageFor(Outcome outcome) {
    return batch::MessageIn(kMessages, outcome);
}

namespace {

using detail::kBufferPadding;
using detail::Scanner;

// A trace line's prefix, and the room a console line takes at most: its prefix and a
// signed 64-bit number.
constexpr std::string_view kAdding = "\nAdding ";
constexpr std::size_t kLineRoom = 40;

// Formats "\nAdding N" and the like into `out`, which must hold kLineRoom characters.
// Returns the length. Inlined, so that the prefix's copy is a store of its known length.
DECLSIZE_ALWAYS_INLINE inline std::size_t FormatLine(std::string_view prefix, std::int64_t value,
                                                     char* out) {
    const std::size_t used = prefix.copy(out, prefix.size());
    return static_cast<std::size_t>(std::to_chars(out + used, out + kLineRoom, value).ptr - out);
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
        std::array<char, kLineRoom> line{};
        text.append(line.data(), FormatLine(kAdding, amount, line.data()));
    }
};

// "Input.TXT", read in large blocks; remembers whether a read failed.
struct FileSource {
    std::FILE* file;
    bool failed = false;

    std::size_t Read(unsigned char* into, std::size_t capacity) {
        const std::size_t got = std::fread(into, 1, capacity, file);
        if (got < capacity && std::ferror(file) != 0) {
            failed = true;
        }
        return got;
    }
};

// The scanner's trace and the total, on standard output through the checked console.
class Console {
  public:
    void Adding(std::int64_t amount) { Line(kAdding, amount); }

    DECLSIZE_ALWAYS_INLINE void Line(std::string_view prefix, std::int64_t value) {
        out_.WriteMade(kLineRoom, [&](char* into) { return FormatLine(prefix, value, into); });
    }

    batch::Console& out() { return out_; }

  private:
    batch::Console out_;
};

} // namespace

std::vector<BackEnd> BackEnds() {
    std::vector<BackEnd> available;
    std::copy_if(detail::kFastestFirst.begin(), detail::kFastestFirst.end(),
                 std::back_inserter(available), detail::Available);
    return available;
}

Count CountDeclarations(std::string_view input, std::size_t buffer_size) {
    return CountDeclarations(input, buffer_size, detail::FastestBackEnd());
}

Count CountDeclarations(std::string_view input, std::size_t buffer_size, BackEnd backEnd) {
    Count result;
    const bool held = batch::Allocated([&] {
        // A buffer larger than the input is never filled, so the input's size bounds it; that
        // also keeps the padding from overflowing a buffer size near the largest size there is.
        const std::size_t chunk =
            std::clamp<std::size_t>(buffer_size, 1, std::max<std::size_t>(input.size(), 1));
        std::vector<unsigned char> buffer(chunk + kBufferPadding);
        MemorySource source{input, chunk};
        StringTrace trace{result.trace};
        Scanner scanner(source, std::span<unsigned char>(buffer), trace, backEnd);
        result.outcome = scanner.Run();
        result.total = scanner.PSize();
    });
    if (!held) {
        result.outcome = Outcome::no_memory;
    }
    return result;
}

Outcome WriteOutput(std::int64_t total) {
    std::array<char, 24> digits{};
    const std::size_t length = static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), total).ptr - digits.data());
    batch::OutputFile output;
    return output.Open() && output.Commit({digits.data(), length}) ? Outcome::ok
                                                                   : Outcome::cannot_write_output;
}

int RunProgram() {
    // Static, as the input buffer below, so that the program holds no heap memory of its
    // own; the scan needs nothing else.
    static Console console;

    Outcome outcome = Outcome::ok;
    std::int64_t total = 0;
    {
        const batch::InputFile in = batch::OpenInput();
        if (!in) {
            outcome = Outcome::cannot_open_input;
        } else {
            static std::array<unsigned char, kInputBufferSize + kBufferPadding> buffer;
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
    console.out().Write(MessageFor(outcome));
    return batch::FinishRun(console.out(), kProgramName, outcome == Outcome::ok);
}

} // namespace declsize
