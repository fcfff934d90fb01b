// The search inside a band of diagonals, for lines that differ in few places: its cost
// follows the difference between the lines, not their product. Each pass either proves that
// its band holds every longest chain, and the walk then reads the band's rows, or tells how
// wide the next band must be; why the band's Key is that of whole rows is told in
// docs/new-design.md. Time: a pass is n steps of about (|m - n| + 2w) / 64 + 2 words for a
// band of half-width w; the walk recomputes the blocks it tests rows in, over the band of
// half-width min(n, m) - L that the last pass proved. Memory: checkpoints every ~sqrt(n) rows
// and blocks of ~sqrt(n) rows, each of its band's words only, and one whole row for the pass:
// two lines of 10^8 bytes that differ in a hundred places need some tens of megabytes besides
// the lines.
#pragma once

#include "base/byte_counts.h"
#include "base/outcome.h"
#include "base/progress.h"
#include "base/workers.h"
#include "search/find_key.h"
#include "search/search_threads.h"

#include <memory>
#include <string>
#include <string_view>

namespace lcs {

// Appends the first longest chain of S1 and S2 (reduced lines, neither empty) to Key and
// sets `found`, unless the band it needs grows past the width where whole rows cost less: then
// `found` is false, Key is as it was and the caller searches whole rows. Returns a failure only
// when memory runs out. `first` and `second` count the bytes of S1 and S2; Key has room for
// the chain. The threads it starts, if any, stay in `threads` for the search over whole rows.
// Which bands it tries, and whether it finds the chain in one, does not depend on the threads.
Outcome SearchInBand(std::string_view S1, std::string_view S2, const ByteCounts& first,
                     const ByteCounts& second, std::string& Key, const SearchOptions& options,
                     SearchProgress& progress, SearchThreads& threads, bool& found);

} // namespace lcs
