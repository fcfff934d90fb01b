// The command line both programs accept: no argument for a run, or one of -h, --help and
// --version.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace batch {

struct ProgramText {
    std::string_view name;  // as in its messages: "new", "declsize"
    std::string_view usage; // the text that -h and --help print, ending with a newline
};

// Answers a command line that asks for something other than a run. With no argument it
// returns nothing and the program runs. -h or --help prints the usage on standard output,
// --version the program's name and version; both return done (or failure when standard
// output failed). Anything else prints the argument and the usage on standard error and
// returns the usage status. No file is touched in any case.
std::optional<int> AnswerCommandLine(std::span<char* const> arguments, const ProgramText& text);

// The whole of a program's `main`: keeps the standard descriptors from being taken by files,
// installs the signal handling, answers the command line, and otherwise runs `run_program`.
// Returns the process exit status.
int RunMain(std::span<char* const> arguments, const ProgramText& text, int (*run_program)());

// The version of the programs, as the build gives it.
std::string_view Version();

} // namespace batch
