// Turning an allocation failure of a container into the Outcome that names what could not
// be held: no exception leaves the layer that allocates. It costs nothing but the allocation.
#pragma once

#include "allocated.h"
#include "base/outcome.h"

#include <utility>

namespace lcs {

// Runs `allocate`, turning an allocation failure into `on_failure`.
template <class Allocate> Outcome Guarded(Outcome on_failure, Allocate&& allocate) {
    return batch::Allocated(std::forward<Allocate>(allocate)) ? Outcome::ok : on_failure;
}

} // namespace lcs
