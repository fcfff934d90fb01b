// Test support: prints the console message of every failure of both programs, taken from
// where the programs take them when they print them, one a line: the program's name, a tab,
// and the message without the newline it begins with. The check of the manual pages
// (.ci/steps/80-manpages.sh) compares them with the pages.
#include "app/program.h"
#include "declsize.h"

#include <cstdio>
#include <string_view>

namespace {

// Every message of a program's outcomes, in the order of its enumeration: the first outcome,
// success, has none, and neither has a value past the last.
template <class Outcome>
void PrintMessages(std::string_view program, std::string_view (*message_for)(Outcome)) {
    for (int k = 1;; ++k) {
        const std::string_view message = message_for(static_cast<Outcome>(k));
        if (message.empty()) {
            return;
        }
        const std::string_view text = message.substr(1);
        std::printf("%.*s\t%.*s\n", static_cast<int>(program.size()), program.data(),
                    static_cast<int>(text.size()), text.data());
    }
}

} // namespace

int main() {
    PrintMessages(lcs::kProgramName, lcs::MessageFor);
    PrintMessages(declsize::kProgramName, declsize::MessageFor);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
