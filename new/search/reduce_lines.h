// Shrinking the problem before the search: the common prefix and suffix of the two lines
// are part of the answer as they stand, and a byte that occurs in only one line can be in
// no chain. What is left is the smaller problem the search solves.
#pragma once

#include "base/byte_counts.h"
#include "base/outcome.h"

#include <string>
#include <string_view>

namespace lcs {

// The answer for the original lines is prefix + (answer for S1, S2) + suffix.
struct ReducedLines {
    std::string prefix;
    std::string suffix;
    std::string_view S1;
    std::string_view S2;
    // Storage for S1 and S2 once bytes have been dropped from them (unused otherwise).
    std::string S1_kept;
    std::string S2_kept;
    // How often each byte occurs in S1 and in S2.
    ByteCounts S1_counts{};
    ByteCounts S2_counts{};
};

// Fills `reduced` from the two lines, which must outlive it.
Outcome ReduceLines(std::string_view S1, std::string_view S2, ReducedLines& reduced);

} // namespace lcs
