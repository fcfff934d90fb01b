// Turning an allocation failure of a container into the Outcome that names what could not
// be held.
#pragma once

#include "NEW.h"

#include <new>
#include <stdexcept>

namespace lcs {

// Runs `allocate`, turning an allocation failure into `on_failure`. Containers report a
// request they cannot meet by throwing; nothing of that leaves this module.
template <class Allocate> Outcome Guarded(Outcome on_failure, Allocate&& allocate) {
    try {
        allocate();
        return Outcome::ok;
    } catch (const std::bad_alloc&) {
        return on_failure;
    } catch (const std::length_error&) {
        return on_failure;
    }
}

} // namespace lcs
