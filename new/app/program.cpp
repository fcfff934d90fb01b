// The frame of the common-subsequence finder: reading the two lines from "Input.TXT", the
// failure messages, writing the result to "Output.TXT" and the exit status. The search itself
// is in search/.

#include "app/program.h"

#include "app/progress_meter.h"
#include "app/thread_setup.h"
#include "base/guarded.h"
#include "search/find_key.h"
#include "search/search_threads.h"

#include "console.h"
#include "input_file.h"
#include "messages.h"
#include "output_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace lcs {

namespace {

// Every Outcome with its console message, in the order of the enumeration.
using OutcomeMessage = batch::OutcomeMessage<Outcome>;
constexpr std::array kMessages{
    OutcomeMessage{Outcome::ok, ""},
    OutcomeMessage{Outcome::cannot_open_input, "\nAbnormal Termination. Cannot open Input.TXT"},
    OutcomeMessage{Outcome::no_memory_string1,
                   "\nAbnormal termination. Not enough memory to allocate for String1"},
    OutcomeMessage{Outcome::no_memory_string2,
                   "\nAbnormal termination. Not enough memory to allocate for String2"},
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
static_assert(batch::IsMessageTable(kMessages), "one message per Outcome, in its order");
static_assert(static_cast<std::size_t>(Outcome::cannot_write_output) + 1 == kMessages.size(),
              "the last Outcome closes the table");

} // namespace

std::string_view MessageFor(Outcome outcome) {
    return batch::MessageIn(kMessages, outcome);
}

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfText = '\x1a'; // Ctrl-Z: nothing after it is input

} // namespace

// ---------------------------------------------------------------------------------------
// Reading the two lines.

bool LineSplitter::Feed(std::string_view bytes, std::string& S1, std::string& S2) {
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    // The next place of a byte at or after `from`, or the end. Each special byte's next place
    // is kept until it is passed, so each is searched for over the piece once in all, by
    // memchr, which reads many bytes at a time.
    const auto next = [end](char byte, const char* from) {
        const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
        return found != nullptr ? static_cast<const char*>(found) : end;
    };
    const char* line_feed = next(kLineFeed, at);
    const char* carriage_return = next(kCarriageReturn, at);
    const char* end_of_text = next(kEndOfText, at);
    while (line_ < 2 && at != end) {
        const char* const special = std::min({line_feed, carriage_return, end_of_text});
        (line_ == 0 ? S1 : S2).append(at, special);
        if (special == end) {
            break;
        }
        if (special == line_feed) {
            ++line_;
            line_feed = next(kLineFeed, special + 1);
        } else if (special == end_of_text) {
            line_ = 2;
        } else {
            carriage_return = next(kCarriageReturn, special + 1);
        }
        at = special + 1;
    }
    return line_ < 2;
}

namespace {

// Gives `line` room for `bytes` where the memory can be had. A line that grows as it is read
// copies itself to fresh memory at each doubling, which for lines of 10^8 bytes costs more
// page faults than the whole search; with its room taken at once it is written in place. A
// reservation that fails is no failure: the file may be much longer than its two lines, and
// the line then grows as it is read.
void ReserveRoom(std::string& line, std::size_t bytes) {
    if (line.capacity() < bytes) {
        static_cast<void>(batch::Allocated([&] { line.reserve(bytes); }));
    }
}

// Reads "Input.TXT" from the current folder into S1 and S2. The reads go to the file's
// descriptor, each taking what has arrived: a pipe whose writer has sent both lines and stays
// open is read no further (a read of the stream would wait to fill its buffer). A regular
// file's size bounds both lines, so each is given its room before it is read.
Outcome GetInputs(std::string& S1, std::string& S2) {
    const batch::InputFile in = batch::OpenInput();
    if (!in) {
        return Outcome::cannot_open_input;
    }
    const int descriptor = fileno(in.get());
    struct stat status {};
    const std::size_t file_size = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)
                                      ? static_cast<std::size_t>(status.st_size)
                                      : 0;
    ReserveRoom(S1, file_size);
    std::size_t taken = 0; // bytes of the file fed to the splitter
    LineSplitter splitter;
    std::array<char, 1 << 16> chunk{};
    for (;;) {
        const ssize_t got = read(descriptor, chunk.data(), chunk.size());
        if (got <= 0) {
            // A folder, or a file that fails to read, cannot serve as input.
            return got < 0 ? Outcome::cannot_open_input : Outcome::ok;
        }
        if (splitter.line_being_read() == 1 && taken < file_size) {
            ReserveRoom(S2, S2.size() + (file_size - taken));
        }
        taken += static_cast<std::size_t>(got);
        bool wants_more = true;
        if (!batch::Allocated([&] {
                wants_more = splitter.Feed({chunk.data(), static_cast<std::size_t>(got)}, S1, S2);
            })) {
            return splitter.line_being_read() == 0 ? Outcome::no_memory_string1
                                                   : Outcome::no_memory_string2;
        }
        if (!wants_more) {
            return Outcome::ok;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// Writing the result.

int RunWith(KeyFinder find) {
    static batch::Console console;
    std::string S1;
    std::string S2;
    std::string Key;
    batch::OutputFile output;
    Outcome outcome = GetInputs(S1, S2);
    // The result's file is made before the search, so that a folder where "Output.TXT"
    // cannot be written costs no search.
    if (outcome == Outcome::ok && !output.Open()) {
        outcome = Outcome::cannot_write_output;
    }
    if (outcome == Outcome::ok) {
        outcome = find(S1, S2, Key);
    }
    if (outcome == Outcome::ok && !output.Commit(Key)) {
        outcome = Outcome::cannot_write_output;
    }
    console.Write(MessageFor(outcome));
    return batch::FinishRun(console, kProgramName, outcome == Outcome::ok);
}

namespace {

RunSettings run_settings; // those of the program's run

// The program's search: FindKey, its progress shown on a terminal. (cppcheck does not see
// that FindKey sets Key.)
// cppcheck-suppress constParameterCallback
Outcome FindKeyShowingProgress(std::string_view S1, std::string_view S2, std::string& Key) {
    SearchProgress progress;
    const ProgressMeter meter(progress); // erased when the search is over
    return FindKey(
        S1, S2, Key,
        {.progress = &progress, .processors = run_settings.threads, .memory = run_settings.memory});
}

// A whole number of at most `most` in all of `text`.
bool WholeNumber(std::string_view text, std::size_t most, std::size_t& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           number <= most;
}

} // namespace

bool ThreadsFromText(std::string_view text, unsigned& threads) {
    std::size_t number = 0;
    if (!WholeNumber(text, kMaxWorkers, number) || number == 0) {
        return false;
    }
    threads = static_cast<unsigned>(number);
    return true;
}

bool SizeFromText(std::string_view text, std::size_t physical, std::size_t& bytes) {
    constexpr std::string_view kPowers = "KMGTPE"; // of 1024, from the first
    std::size_t unit = 1024;
    bool share = false;
    if (!text.empty() && (text.back() < '0' || text.back() > '9')) {
        const char suffix = text.back();
        text.remove_suffix(1);
        const std::size_t power = kPowers.find(
            static_cast<char>(suffix >= 'a' && suffix <= 'z' ? suffix - 'a' + 'A' : suffix));
        if (suffix == 'b') {
            unit = 1;
        } else if (suffix == '%') {
            share = true;
        } else if (power != std::string_view::npos) {
            unit = std::size_t{1} << (10 * (power + 1));
        } else {
            return false;
        }
    }
    std::size_t number = 0;
    if (!WholeNumber(text, std::numeric_limits<std::size_t>::max(), number) || number == 0) {
        return false;
    }
    if (share) {
        if (number > 100 || physical == 0) {
            return false;
        }
        bytes = static_cast<std::size_t>(static_cast<double>(physical) * double(number) / 100);
        return bytes > 0;
    }
    if (number > std::numeric_limits<std::size_t>::max() / unit) {
        return false;
    }
    bytes = number * unit;
    return true;
}

int RunProgram(const RunSettings& settings) {
    SetUpThreads();
    run_settings = settings;
    return RunWith(FindKeyShowingProgress);
}

} // namespace lcs
