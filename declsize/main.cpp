// Entry of the program `declsize`: no argument for a run, or -h, --help or --version.
#include "declsize.h"

#include "command_line.h"

#include <span>

namespace {

// Statuses 0, 1 and 255 in this text are the ones RunProgram documents as its results, so a change
// to either must be carried over to the other.
constexpr batch::ProgramText kText{
    declsize::kProgramName,
    "Usage: declsize [-h | --help | --version]\n"
    "Reads C-like text from Input.TXT in the current folder, adds up the storage in\n"
    "bytes of its declarations and writes the total to Output.TXT there, with no\n"
    "line end. Output.TXT is replaced whole or left as it was. Standard output gets\n"
    "a line for each size modifier's addition, then the total, or the message of a\n"
    "failure.\n"
    "\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 Output.TXT written; 1 Output.TXT written, but standard output\n"
    "failed; 2 wrong arguments, nothing touched; 255 failure, Output.TXT left as\n"
    "it was.\n"
    "See man declsize.\n"};

} // namespace

int main(int argc, char** argv) {
    // RunProgram is passed uncalled, so Input.TXT is not opened before RunMain has the arguments.
    // The span includes argv[0]: for "declsize --version" it holds two entries, the option at
    // index 1.
    return batch::RunMain(std::span(argv, argc), kText, declsize::RunProgram);
}
