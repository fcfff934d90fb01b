// The search over whole rows, for lines too different for a band: a forward pass over every
// row keeps checkpoints, and the walk recomputes the rows it reads from them, level by level.
// Its algorithm, time and memory are told in whole_row_search.cpp.
#pragma once

#include "base/outcome.h"
#include "base/progress.h"
#include "search/find_key.h"
#include "search/reduce_lines.h"
#include "search/search_threads.h"

#include <cstddef>
#include <string>

namespace lcs {

// The threads the search over whole rows of n rows of `words` words would use.
unsigned WholeRowThreads(std::size_t n, std::size_t words, const SearchOptions& options);

// Appends the first longest chain of the reduced lines (neither empty) to Key, which has room
// for it, with the threads of `threads`.
Outcome SearchWholeRows(const ReducedLines& reduced, std::string& Key, const SearchOptions& options,
                        SearchProgress& progress, SearchThreads& threads);

} // namespace lcs
