// The frame of the common-subsequence finder: reading the two lines from "Input.TXT", the
// failure messages, writing the result to "Output.TXT" and the exit status. The search itself
// is in search.cpp.

#include "NEW.h"
#include "guarded.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>

namespace lcs {

namespace {

// Every Outcome with its console message, in the order of the enumeration.
// (cppcheck takes the members for unused: only compile-time code reads them.)
struct OutcomeMessage {
    // cppcheck-suppress unusedStructMember
    Outcome outcome;
    // cppcheck-suppress unusedStructMember
    std::string_view message;
};
constexpr std::array kMessages{
    OutcomeMessage{Outcome::ok, ""},
    OutcomeMessage{Outcome::cannot_open_input, "\nAbnormal Termination. Cannot open Input.TXT"},
    OutcomeMessage{Outcome::no_memory_string1,
                   "\nAbnormal termination. Not enough memory to allocate for String1"},
    OutcomeMessage{Outcome::no_memory_string2,
                   "\nAbnormal termination. Not enough memory to allocate for String2"},
    OutcomeMessage{Outcome::no_memory_positions,
                   "\nAbnormal termination. Not enough memory to allocate for Match Positions"},
    OutcomeMessage{Outcome::no_memory_masks,
                   "\nAbnormal termination. Not enough memory to allocate for Match Masks"},
    OutcomeMessage{Outcome::no_memory_checkpoints,
                   "\nAbnormal termination. Not enough memory to allocate for Checkpoint Rows"},
    OutcomeMessage{Outcome::no_memory_block_rows,
                   "\nAbnormal termination. Not enough memory to allocate for Block Rows"},
    OutcomeMessage{Outcome::no_memory_key,
                   "\nAbnormal termination. Not enough memory to allocate for Key"},
    OutcomeMessage{Outcome::cannot_write_output, "\nAbnormal termination. Cannot write Output.TXT"},
};

constexpr bool InEnumerationOrder() {
    for (std::size_t k = 0; k < kMessages.size(); ++k) {
        if (static_cast<std::size_t>(kMessages[k].outcome) != k) {
            return false;
        }
    }
    return true;
}
constexpr bool AllDifferent() {
    for (std::size_t a = 0; a < kMessages.size(); ++a) {
        for (std::size_t b = a + 1; b < kMessages.size(); ++b) {
            if (kMessages[a].message == kMessages[b].message) {
                return false;
            }
        }
    }
    return true;
}
static_assert(InEnumerationOrder(), "one entry per Outcome, in the enumeration's order");
static_assert(static_cast<std::size_t>(Outcome::cannot_write_output) + 1 == kMessages.size(),
              "the last Outcome closes the table");
static_assert(AllDifferent(), "every outcome has a message of its own");

} // namespace

std::string_view MessageFor(Outcome outcome) {
    const auto at = static_cast<std::size_t>(outcome);
    return at < kMessages.size() ? kMessages[at].message : std::string_view{};
}

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfText = '\x1a'; // Ctrl-Z: nothing after it is input

} // namespace

// ---------------------------------------------------------------------------------------
// Reading the two lines.

bool LineSplitter::Feed(std::string_view bytes, std::string& S1, std::string& S2) {
    auto is_special = [](char c) {
        return c == kCarriageReturn || c == kLineFeed || c == kEndOfText;
    };
    auto at = bytes.begin();
    while (line_ < 2 && at != bytes.end()) {
        const auto special = std::find_if(at, bytes.end(), is_special);
        (line_ == 0 ? S1 : S2).append(at, special);
        if (special == bytes.end()) {
            break;
        }
        if (*special == kLineFeed) {
            ++line_;
        } else if (*special == kEndOfText) {
            line_ = 2;
        }
        at = special + 1;
    }
    return line_ < 2;
}

Outcome GetInputs(std::string& S1, std::string& S2) {
    const File in(std::fopen("Input.TXT", "rb"));
    if (!in) {
        return Outcome::cannot_open_input;
    }
    LineSplitter splitter;
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in.get());
        if (got == 0) {
            // A folder, or a file that fails to read, cannot serve as input.
            return std::ferror(in.get()) != 0 ? Outcome::cannot_open_input : Outcome::ok;
        }
        bool wants_more = true;
        if (!Allocated([&] { wants_more = splitter.Feed({chunk.data(), got}, S1, S2); })) {
            return splitter.line_being_read() == 0 ? Outcome::no_memory_string1
                                                   : Outcome::no_memory_string2;
        }
        if (!wants_more) {
            return Outcome::ok;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Writing the result.

namespace {

// Room for the temporary file's name, and how many names are tried before giving up.
constexpr std::size_t kTemporaryNameSize = 64;
constexpr unsigned kTemporaryNameAttempts = 100;

constexpr int kFailureStatus = 255; // the exit status of a run that did not complete

} // namespace

Outcome WriteOutput(std::string_view Key) {
    // A name of our own beside "Output.TXT", created exclusively so that no other file is
    // ever overwritten by the temporary one.
    std::array<char, kTemporaryNameSize> temporary{};
    File out;
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts && !out; ++attempt) {
        std::snprintf(temporary.data(), temporary.size(), "Output.TXT.%llx.tmp", ticks + attempt);
        out.reset(std::fopen(temporary.data(), "wbx"));
    }
    if (!out) {
        return Outcome::cannot_write_output;
    }
    const bool written = std::fwrite(Key.data(), 1, Key.size(), out.get()) == Key.size() &&
                         std::fflush(out.get()) == 0;
    const bool closed = std::fclose(out.release()) == 0;
    if (!written || !closed || std::rename(temporary.data(), "Output.TXT") != 0) {
        std::remove(temporary.data());
        return Outcome::cannot_write_output;
    }
    return Outcome::ok;
}

int RunProgram() {
    std::string S1;
    std::string S2;
    std::string Key;
    Outcome outcome = GetInputs(S1, S2);
    if (outcome == Outcome::ok) {
        outcome = FindKey(S1, S2, Key);
    }
    if (outcome == Outcome::ok) {
        outcome = WriteOutput(Key);
    }
    if (outcome != Outcome::ok) {
        const std::string_view message = MessageFor(outcome);
        std::fwrite(message.data(), 1, message.size(), stdout);
        std::fflush(stdout);
        return kFailureStatus;
    }
    return 0;
}

} // namespace lcs
