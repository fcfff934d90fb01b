// Turning an allocation failure of a container into a result: containers report a request
// they cannot meet by throwing, and nothing of that may leave a program's module.
#pragma once

#include <new>
#include <stdexcept>
#include <utility>

namespace batch {

// Runs `allocate`; false if it could not get the memory it asked for.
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

} // namespace batch
