// The order of the search: the lines are reduced first (their common ends cut off, the bytes
// one of them lacks dropped), then searched inside a band of diagonals where they differ in
// few places, and over whole rows where they do not.

#include "search/find_key.h"

#include "base/guarded.h"
#include "base/workers.h"
#include "kernel/kernel.h"
#include "search/band_search.h"
#include "search/reduce_lines.h"
#include "search/search_threads.h"
#include "search/whole_row_search.h"

#include <algorithm>
#include <memory>

namespace lcs {

namespace {

// The search proper, on the reduced lines.
Outcome Search(const ReducedLines& reduced, std::string& Key, const SearchOptions& options) {
    const std::string_view S1 = reduced.S1;
    const std::string_view S2 = reduced.S2;
    // Without a counter to report to, the search counts into one of its own.
    SearchProgress uncounted;
    SearchProgress& progress = options.progress != nullptr ? *options.progress : uncounted;
    if (S1.empty() || S2.empty()) {
        progress.Begin(SearchProgress::Phase::forward_pass, 0);
        progress.Begin(SearchProgress::Phase::assembling, 0);
        return Outcome::ok;
    }
    bool found = false;
    SearchThreads threads; // started by the first search that wants them
    if (const Outcome made = SearchInBand(S1, S2, reduced.S1_counts, reduced.S2_counts, Key,
                                          options, progress, threads, found);
        made != Outcome::ok || found) {
        return made;
    }
    return SearchWholeRows(reduced, Key, options, progress, threads);
}

} // namespace

Outcome FindKey(std::string_view S1, std::string_view S2, std::string& Key,
                const SearchOptions& options) {
    Key.clear();
    ReducedLines reduced;
    if (const Outcome made = ReduceLines(S1, S2, reduced); made != Outcome::ok) {
        return made;
    }
    // The Key's room at once, for its longest possible length: the pages of what is never
    // written are never touched, and the Key is not copied as it grows.
    if (const Outcome made = Guarded(
            Outcome::no_memory_key,
            [&] {
                Key.reserve(reduced.prefix.size() + std::min(reduced.S1.size(), reduced.S2.size()) +
                            reduced.suffix.size());
                Key = reduced.prefix;
            });
        made != Outcome::ok) {
        return made;
    }
    if (const Outcome found = Search(reduced, Key, options); found != Outcome::ok) {
        return found;
    }
    return Guarded(Outcome::no_memory_key, [&] { Key += reduced.suffix; });
}

} // namespace lcs
