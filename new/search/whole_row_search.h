// The search over whole rows, for lines too different for a band: a forward pass over every
// row keeps checkpoints and finds the length, and the walk recomputes the rows it reads from
// them, level by level (checkpoint_levels.h; the argument in docs/new-design.md). Time: the
// forward pass, O(n * m / 64) word operations shared by the workers; for each level about one
// strip's recomputation per row; for the blocks about 40 words per row. Memory: one mask of m
// bits per byte both lines hold, about 3 n^(1/3) (or 4 n^(1/4)) rows of m bits, and one carry bit
// per row and strip boundary: 35 MB for two lines of 10^6 bytes, 246 MB for 10^7 (the first
// plan; a smaller budget takes a deeper one, whole_row_plan.h).
#pragma once

#include "base/outcome.h"
#include "base/progress.h"
#include "search/find_key.h"
#include "search/reduce_lines.h"
#include "search/search_threads.h"

#include <cstddef>
#include <string>

namespace lcs {

// Appends the first longest chain of the reduced lines (neither empty) to Key, which has room
// for it, with the threads of `threads`.
Outcome SearchWholeRows(const ReducedLines& reduced, std::string& Key, const SearchOptions& options,
                        SearchProgress& progress, SearchThreads& threads);

} // namespace lcs
