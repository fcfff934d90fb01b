// The exhaustive chain search as a whole program, reading and writing the same files as
// `new`, so that the two can be timed side by side on inputs small enough for it to finish.
#include "NEW.h"
#include "new_reference.h"

#include <cstdio>
#include <string>

int main() {
    std::string S1;
    std::string S2;
    if (const lcs::Outcome read = lcs::GetInputs(S1, S2); read != lcs::Outcome::ok) {
        std::fputs(lcs::MessageFor(read).data(), stdout);
        return 255;
    }
    return lcs::WriteOutput(reference::ExhaustiveKey(S1, S2)) == lcs::Outcome::ok ? 0 : 255;
}
