// The one greedy walk that turns the rows of the table into the first longest chain, over
// whole rows or inside a band.
//
// With the previous match at column `after` and `need` matches still to place, it tries the
// rows i in turn from the one after the previous match: only the first place j > after with
// S2[j] == S1[i] can start the rest of the chain there (D is non-increasing in j), and it does
// exactly when row i+1 gains at most once over the columns after+1 .. j. The first row that
// passes is taken, which makes the chain the first one. The rule and why it holds, over whole
// rows and over a band's rows alike, are in docs/new-design.md. A test over the one column
// after+1 always passes, so where the lines agree from the next place on, the walk takes the
// whole run at once, reading no row.
//
// `Rows` tells where the matches may be and reads the rows:
//   LastColumn(i)                 the last place of S2 row i may match on a longest chain
//   NextPlace(i, after)           the first j > after (any j for npos) up to LastColumn(i)
//                                 with S2[j] == S1[i], or npos
//   GainsAtMostOnce(i, j, after)  whether row i+1 gains at most once over after+1 .. j
// Cost: the rows' own, and O(1) a row of S1 besides; the runs of agreeing bytes are compared
// eight at a time.
#pragma once

#include "base/progress.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace lcs {

// How many bytes a and b agree in from their starts, up to `most`, eight at a time.
inline std::size_t AgreeingRun(std::string_view a, std::string_view b, std::size_t most) {
    most = std::min({most, a.size(), b.size()});
    std::size_t run = 0;
    for (; run + sizeof(Word) <= most; run += sizeof(Word)) {
        Word x = 0;
        Word y = 0;
        std::memcpy(&x, a.data() + run, sizeof x);
        std::memcpy(&y, b.data() + run, sizeof y);
        if (x != y) {
            return run + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
        }
    }
    while (run < most && a[run] == b[run]) {
        ++run;
    }
    return run;
}

// Appends the `length` bytes of the first longest chain of S1 and S2 to Key, counting the rows
// of S1 it passes into `progress` every so often, and all n of them by its end. Stops early only if
// no row is left, which the length found by the pass rules out; the bound keeps the walk inside S1
// all the same.
template <class Rows>
void WalkFirstChain(std::string_view S1, std::string_view S2, std::size_t length, Rows& rows,
                    std::string& Key, SearchProgress& progress) {
    constexpr std::size_t kReportRows = std::size_t{1} << 12;
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();
    std::size_t i = 0;
    std::size_t after = npos;
    std::size_t reported = 0;
    for (std::size_t need = length; need > 0 && i < n;) {
        if (i - reported >= kReportRows) {
            progress.Advance(i - reported);
            reported = i;
        }
        const std::size_t from = after == npos ? 0 : after + 1;
        if (from < m && S1[i] == S2[from] && from <= rows.LastColumn(i)) {
            const std::size_t run =
                AgreeingRun(S1.substr(i), S2.substr(from), std::min(need, m - from));
            Key.append(S1.substr(i, run));
            i += run;
            after = from + run - 1;
            need -= run;
            continue;
        }
        for (; i < n; ++i) {
            const std::size_t j = rows.NextPlace(i, after);
            if (j != npos && (need == 1 || j == from || rows.GainsAtMostOnce(i, j, after))) {
                after = j;
                break;
            }
        }
        if (i < n) {
            Key.push_back(S1[i]);
            ++i;
            --need;
        }
    }
    progress.Advance(n - reported);
}

} // namespace lcs
