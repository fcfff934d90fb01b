// The search over whole rows, for lines too different for a band: a forward pass over every
// row keeps checkpoints, and the walk recomputes the rows it reads from them, level by level.
// Its algorithm, time and memory are told in whole_row_search.cpp.
#pragma once

#include "base/outcome.h"
#include "base/progress.h"
#include "base/workers.h"
#include "search/find_key.h"
#include "search/reduce_lines.h"

#include <cstddef>
#include <memory>
#include <string>

namespace lcs {

// The threads the search over whole rows of n rows of `words` words would use.
unsigned WholeRowThreads(std::size_t n, std::size_t words, const SearchOptions& options);

// Appends the first longest chain of the reduced lines (neither empty) to Key, which has room
// for it. Keeps the threads in `workers` if there are no more of them than it can use, or
// starts its own there.
Outcome SearchWholeRows(const ReducedLines& reduced, std::string& Key, const SearchOptions& options,
                        SearchProgress& progress, std::unique_ptr<Workers>& workers);

} // namespace lcs
