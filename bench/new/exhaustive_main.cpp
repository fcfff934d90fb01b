// The exhaustive chain search as a whole program, reading and writing the same files as
// `new`, so that the two can be timed side by side on inputs small enough for it to finish.
#include "app/program.h"
#include "new_reference.h"

#include <string>
#include <string_view>

int main() {
    return lcs::RunWith([](std::string_view S1, std::string_view S2, std::string& Key) {
        Key = reference::ExhaustiveKey(S1, S2);
        return lcs::Outcome::ok;
    });
}
