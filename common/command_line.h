// The command line both programs accept: no argument for a run, or one of -h, --help and
// --version.
#pragma once

#include <span>
#include <string_view>

namespace batch {

struct ProgramText {
    std::string_view name;  // as in its messages: "new", "declsize"
    std::string_view usage; // the text that -h and --help print, ending with a newline
};

// The whole of a program's `main`: keeps the standard descriptors from being taken by files,
// installs the signal handling, answers the command line, and otherwise runs `run_program`.
// Returns the process exit status.
int RunMain(std::span<char* const> arguments, const ProgramText& text, int (*run_program)());

} // namespace batch
