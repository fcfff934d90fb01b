// Turning an allocation failure of a container into the Outcome that names what could not
// be held.
#pragma once

#include "NEW.h"

#include <new>
#include <stdexcept>
#include <utility>

namespace lcs {

// Runs `allocate`; false if it could not get the memory it asked for. Containers report a
// request they cannot meet by throwing; nothing of that leaves this module.
template <class Allocate> bool Allocated(Allocate&& allocate) {
    try {
        std::forward<Allocate>(allocate)();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Runs `allocate`, turning an allocation failure into `on_failure`.
template <class Allocate> Outcome Guarded(Outcome on_failure, Allocate&& allocate) {
    return Allocated(std::forward<Allocate>(allocate)) ? Outcome::ok : on_failure;
}

} // namespace lcs
