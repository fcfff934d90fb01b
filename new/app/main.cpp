// Entry of the program `new`: no argument for a run, or options that set how it runs
// (--threads, --memory), or -h, --help or --version.
#include "app/program.h"

#include "base/machine.h"

#include "command_line.h"

#include <array>
#include <span>
#include <string_view>

namespace {

// Carries the options from the command line to the search: TakeThreads and TakeMemory fill it, and
// Run, which takes no arguments, passes it on. A field whose option is absent stays 0, which
// selects the default.
lcs::RunSettings settings; // as the command line sets them

// A refused value leaves the setting as it was: ThreadsFromText stores only a number from 1 to
// kMaxWorkers.
bool TakeThreads(std::string_view value) {
    return lcs::ThreadsFromText(value, settings.threads);
}

bool TakeMemory(std::string_view value) {
    // Physical memory matters only for a % value: of 8000 bytes, "50%" gives 4000, while a plain
    // "512" gives 512 * 1024 = 524288.
    return lcs::SizeFromText(value, lcs::PhysicalMemory(), settings.memory);
}

// The 0 fills the short letter's place, as --memory has only a long form.
constexpr std::array kOptions{batch::ValueOption{"threads", 'j', TakeThreads},
                              batch::ValueOption{"memory", 0, TakeMemory}};

// The thread limit is spelled out here, so it must be kept in step with kMaxWorkers.
constexpr batch::ProgramText kText{
    lcs::kProgramName,
    "Usage: new [-j N | --threads=N] [--memory=SIZE]\n"
    "       new [-h | --help | --version]\n"
    "Reads two lines from Input.TXT in the current folder and writes the first of\n"
    "their longest common subsequences to Output.TXT there, with no line end.\n"
    "Output.TXT is replaced whole or left as it was. A failure prints one message\n"
    "on standard output.\n"
    "\n"
    "  -j, --threads=N  use at most N threads, 1 to 256 (default: one for each\n"
    "                   processor the process may use, within its CPU quota)\n"
    "  --memory=SIZE    plan the search to stay within SIZE of memory: a number\n"
    "                   with a suffix b, K (the default), M, G, T, or % of the\n"
    "                   machine's memory (default: half of it)\n"
    "  -h, --help       print this text and exit\n"
    "  --version        print the version and exit\n"
    "\n"
    "Exit status: 0 Output.TXT written; 2 wrong arguments, nothing touched;\n"
    "255 failure, Output.TXT left as it was.\n"
    "See man new.\n",
    kOptions};

int Run() {
    return lcs::RunProgram(settings);
}

} // namespace

int main(int argc, char** argv) {
    return batch::RunMain(std::span(argv, argc), kText, Run);
}
