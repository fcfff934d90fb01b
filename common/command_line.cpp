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

// getopt_long's code for the option with a value at `index` in the program's list.
int CodeOf(std::span<const ValueOption> value_options, std::size_t index) {
    const char letter = value_options[index].letter;
    return letter != 0 ? letter : kFirstValueOption + static_cast<int>(index);
}

// getopt_long's tables for a program's options: -h and --help, --version, then the options
// with a value. Built in place, as the long options point into `names`.
class OptionTables {
  public:
    explicit OptionTables(std::span<const ValueOption> value_options) {
        names_.reserve(value_options.size());
        options_.push_back({"help", no_argument, nullptr, 'h'});
        options_.push_back({"version", no_argument, nullptr, kVersion});
        for (std::size_t k = 0; k < value_options.size(); ++k) {
            names_.emplace_back(value_options[k].name);
            options_.push_back(
                {names_.back().c_str(), required_argument, nullptr, CodeOf(value_options, k)});
            if (value_options[k].letter != 0) {
                letters_ += value_options[k].letter;
                letters_ += ':';
            }
        }
        options_.push_back({nullptr, 0, nullptr, 0});
    }
    OptionTables(const OptionTables&) = delete;
    OptionTables& operator=(const OptionTables&) = delete;

    [[nodiscard]] const char* letters() const { return letters_.c_str(); }
    [[nodiscard]] const option* options() const { return options_.data(); }

  private:
    std::vector<std::string> names_; // option::name needs zero-terminated names
    std::vector<option> options_;
    std::string letters_ = "+:h"; // stop at the first operand; report a missing value as ':'
};

// Hands the value of the option that getopt_long returned as `code` to that option; the usage
// status, after its complaint, if the value is not one the option takes, else nothing.
std::optional<int> TakeValue(std::span<const ValueOption> value_options, int code,
                             const ProgramText& text) {
    for (std::size_t k = 0; k < value_options.size(); ++k) {
        if (code == CodeOf(value_options, k) && !value_options[k].take(optarg)) {
            return Wrong(text, "invalid value for --" + std::string(value_options[k].name) + ": '",
                         std::string(optarg) + "'");
        }
    }
    return std::nullopt;
}

// Answers a command line that asks for something other than a run, or is wrong: with -h,
// --help or --version alone it prints their text and returns done (or failure when standard
// output failed); a wrong line gets its complaint and the usage status. Returns nothing for a
// run, the options' values taken. No file is touched in any case.
std::optional<int> AnswerCommandLine(std::span<char* const> arguments, const ProgramText& text) {
    if (arguments.size() <= 1) {
        return std::nullopt;
    }
    const OptionTables tables(text.options);
    opterr = 0;
    optind = 0; // a fresh start of the scan
    const int count = static_cast<int>(arguments.size());
    std::optional<bool> answer; // help (false) or version (true), asked for
    std::size_t answer_at = 0;  // the argument that asked for it
    for (int code = 0; (code = getopt_long(count, arguments.data(), tables.letters(),
                                           tables.options(), nullptr)) != -1;) {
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
        } else if (const auto wrong = TakeValue(text.options, code, text)) {
            return wrong;
        }
    }
    if (optind < count) {
        return Wrong(text, "unexpected argument '",
                     std::string(arguments[static_cast<std::size_t>(optind)]) + "'");
    }
    if (!answer) {
        return std::nullopt;
    }
    if (count > 2) {
        // -h, --help and --version stand alone: the first other argument is one too many.
        return Wrong(text, "unexpected argument '",
                     std::string(arguments[answer_at == 1 ? 2 : 1]) + "'");
    }
    return Answer(text, *answer);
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
