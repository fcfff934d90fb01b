#include "command_line.h"
#include "console.h"
#include "exit_status.h"
#include "fd_io.h"
#include "signals.h"

#include <unistd.h>

#include <optional>

namespace batch {

namespace {

// Answers a command line that asks for something other than a run. With no argument it
// returns nothing and the program runs. -h or --help prints the usage on standard output,
// --version the program's name and version (as the build gives it); both return done (or
// failure when standard output failed). Anything else prints the argument and the usage on
// standard error and returns the usage status. No file is touched in any case.
std::optional<int> AnswerCommandLine(std::span<char* const> arguments, const ProgramText& text) {
    if (arguments.size() <= 1) {
        return std::nullopt;
    }
    const std::string_view option = arguments[1];
    const bool is_option = option == "-h" || option == "--help" || option == "--version";
    if (is_option && arguments.size() == 2) {
        static Console console;
        if (option == "--version") {
            console.Write(text.name);
            console.Write(" ");
            console.Write(BATCHPAIR_VERSION);
            console.Write("\n");
        } else {
            console.Write(text.usage);
        }
        return FinishRun(console, text.name, true) == kStatusDone ? kStatusDone : kStatusFailure;
    }
    // The first argument that is not an option, or the one too many after an option.
    const std::string_view unexpected = is_option ? arguments[2] : option;
    for (const std::string_view part : {text.name, std::string_view(": unexpected argument '"),
                                        unexpected, std::string_view("'\n"), text.usage}) {
        // Standard error is the last resort; if it fails there is nowhere left to say so.
        static_cast<void>(WriteAll(STDERR_FILENO, part));
    }
    return kStatusUsage;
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
