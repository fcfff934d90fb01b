// The command line both programs accept: no argument for a run, or -h, --help or --version
// alone, and for a program that has them, options that take a value (new's --threads and
// --memory). The line is read by getopt_long, with GNU's conventions: `--name VALUE`,
// `--name=VALUE`, `-c VALUE`, `-cVALUE`, unambiguous abbreviations of long names, and `--`.
#pragma once

#include <span>
#include <string_view>

namespace batch {

// An option that takes a value.
struct ValueOption {
    std::string_view name; // the long name, without its dashes
    char letter = 0;       // the short name, or 0
    // Takes the value for the run; false if it is not one the option accepts.
    bool (*take)(std::string_view value) = nullptr;
};

struct ProgramText {
    std::string_view name;  // as in its messages: "new", "declsize"
    std::string_view usage; // the text that -h and --help print, ending with a newline
    std::span<const ValueOption> options{};
};

// The whole of a program's `main`: keeps the standard descriptors from being taken by files,
// installs the signal handling, answers the command line, and otherwise runs `run_program`
// (after the options' values were taken). Returns the process exit status.
int RunMain(std::span<char* const> arguments, const ProgramText& text, int (*run_program)());

} // namespace batch
