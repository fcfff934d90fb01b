// How many threads a search works with, decided in one place, and the one crew of workers the
// searches share, started once for the first search that wants threads.
#pragma once

#include "base/guarded.h"
#include "base/machine.h"
#include "base/outcome.h"
#include "base/workers.h"
#include "search/find_key.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace lcs {

// However many threads are asked for.
constexpr unsigned kMaxWorkers = 256;

// The threads for a search of `word_steps` word steps: those asked for, or one per processor
// it may use (options.processors, or those the process may run on), or one alone below
// kThreadedWork.
inline unsigned ThreadsFor(std::size_t word_steps, const SearchOptions& options) {
    if (options.threads != 0) {
        return std::min(options.threads, kMaxWorkers);
    }
    if (word_steps < kThreadedWork) {
        return 1;
    }
    return std::min(options.processors != 0 ? options.processors : AvailableProcessors(),
                    kMaxWorkers);
}

// The crew: started with as many threads as the first search that wants more than one asks
// for, and started again only for a search that wants more than it has.
class SearchThreads {
  public:
    // The crew with at least `count` threads where the system grants them (Workers::count()
    // says how many there are), or nullptr for a search on one thread.
    Outcome Crew(unsigned count, Workers*& crew) {
        crew = nullptr;
        if (count <= 1) {
            return Outcome::ok;
        }
        if (workers_ == nullptr || asked_ < count) {
            workers_.reset();
            asked_ = count;
            if (const Outcome made = Guarded(Outcome::no_memory_checkpoints,
                                             [&] { workers_ = std::make_unique<Workers>(count); });
                made != Outcome::ok) {
                return made;
            }
        }
        crew = workers_.get();
        return Outcome::ok;
    }

  private:
    std::unique_ptr<Workers> workers_;
    unsigned asked_ = 0; // what workers_ was started with (the system may grant fewer)
};

} // namespace lcs
