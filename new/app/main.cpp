// Entry of the program `new`: no argument for a run, or -h, --help or --version.
#include "app/program.h"

#include "command_line.h"

#include <span>

namespace {

constexpr batch::ProgramText kText{
    lcs::kProgramName,
    "Usage: new [-h | --help | --version]\n"
    "Reads two lines from Input.TXT in the current folder and writes the first of\n"
    "their longest common subsequences to Output.TXT there, with no line end.\n"
    "Output.TXT is replaced whole or left as it was. A failure prints one message\n"
    "on standard output.\n"
    "\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Exit status: 0 Output.TXT written; 2 wrong arguments, nothing touched;\n"
    "255 failure, Output.TXT left as it was.\n"
    "See man new.\n"};

} // namespace

int main(int argc, char** argv) {
    return batch::RunMain(std::span(argv, argc), kText, lcs::RunProgram);
}
