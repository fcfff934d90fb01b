#include "command_line.h"
#include "console.h"
#include "exit_status.h"
#include "fd_io.h"
#include "signals.h"

#include <getopt.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace batch {

namespace {

// getopt_long's codes of the two options without a value that have no short name.
constexpr int kVersion = 256;
constexpr int kFirstValueOption = 257;

// A wrong command line: the complaint, then the usage, on standard error; the usage status.
int Wrong(const ProgramText& text, std::string_view complaint, std::string_view what) {
    for (const std::string_view part :
         {text.name, std::string_view(": "), complaint, what, std::string_view("\n"), text.usage}) {
        // Standard error is the last resort; if it fails there is nowhere left to say so.
        static_cast<void>(WriteAll(STDERR_FILENO, part));
    }
    return kStatusUsage;
}

// Prints the usage (-h, --help) or the version on standard output.
int Answer(const ProgramText& text, bool version) {
    static Console console;
    if (version) {
        console.Write(text.name);
        console.Write(" ");
        console.Write(BATCHPAIR_VERSION);
        console.Write("\n");
    } else {
        console.Write(text.usage);
    }
    return FinishRun(console, text.name, true) == kStatusDone ? kStatusDone : kStatusFailure;
}

// Answers a command line that asks for something other than a run, or is wrong: with -h,
// --help or --version alone it prints their text and returns done (or failure when standard
// output failed); a wrong line gets its complaint and the usage status. Returns nothing for a
// run, the options' values taken. No file is touched in any case.
std::optional<int> AnswerCommandLine(std::span<char* const> arguments, const ProgramText& text) {
    if (arguments.size() <= 1) {
        return std::nullopt;
    }
    std::vector<std::string> names; // option::name needs zero-terminated names
    std::vector<option> options;
    std::string letters = "+:h"; // stop at the first operand; report a missing value as ':'
    names.reserve(text.options.size());
    options.push_back({"help", no_argument, nullptr, 'h'});
    options.push_back({"version", no_argument, nullptr, kVersion});
    for (std::size_t k = 0; k < text.options.size(); ++k) {
        const ValueOption& value_option = text.options[k];
        names.emplace_back(value_option.name);
        options.push_back({names.back().c_str(), required_argument, nullptr,
                           value_option.letter != 0 ? value_option.letter
                                                    : kFirstValueOption + static_cast<int>(k)});
        if (value_option.letter != 0) {
            letters += value_option.letter;
            letters += ':';
        }
    }
    options.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    optind = 0; // a fresh start of the scan
    const int count = static_cast<int>(arguments.size());
    std::optional<bool> answer; // help (false) or version (true), asked for
    std::size_t answer_at = 0;  // the argument that asked for it
    for (int code = 0; (code = getopt_long(count, arguments.data(), letters.c_str(), options.data(),
                                           nullptr)) != -1;) {
        const std::string_view argument = arguments[static_cast<std::size_t>(optind - 1)];
        if (code == '?') {
            return Wrong(text, "unexpected argument '", std::string(argument) + "'");
        }
        if (code == ':') {
            return Wrong(text, "option needs a value: ", argument);
        }
        if (code == 'h' || code == kVersion) {
            answer = code == kVersion;
            answer_at = static_cast<std::size_t>(optind - 1);
            continue;
        }
        for (std::size_t k = 0; k < text.options.size(); ++k) {
            const ValueOption& value_option = text.options[k];
            const int its = value_option.letter != 0 ? value_option.letter
                                                     : kFirstValueOption + static_cast<int>(k);
            if (code == its && !value_option.take(optarg)) {
                return Wrong(text, "invalid value for --" + std::string(value_option.name) + ": '",
                             std::string(optarg) + "'");
            }
        }
    }
    if (optind < count) {
        return Wrong(text, "unexpected argument '",
                     std::string(arguments[static_cast<std::size_t>(optind)]) + "'");
    }
    if (answer) {
        if (count > 2) {
            // -h, --help and --version stand alone: the first other argument is one too many.
            return Wrong(text, "unexpected argument '",
                         std::string(arguments[answer_at == 1 ? 2 : 1]) + "'");
        }
        return Answer(text, *answer);
    }
    return std::nullopt;
}

} // namespace

int RunMain(std::span<char* const> arguments, const ProgramText& text, int (*run_program)()) {
    ReserveStandardDescriptors();
    InstallSignalHandling();
    if (const auto status = AnswerCommandLine(arguments, text)) {
        return *status;
    }
    return run_program();
}

} // namespace batch
