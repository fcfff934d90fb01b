// The I/O floor of `new`: the program's own run (reading Input.TXT into two lines, writing
// Output.TXT through a temporary file, fsync, rename, fsync of the folder) with line 1 as its
// answer and no search at all. A run of `new` costs this much at least.
#include "app/program.h"

#include <string>
#include <string_view>

int main() {
    return lcs::RunWith([](std::string_view S1, std::string_view, std::string& Key) {
        Key = S1;
        return lcs::Outcome::ok;
    });
}
