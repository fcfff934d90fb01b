// The replaced global operator new and delete of a test program; see failing_allocation.h.
// They live in a file of their own so that no caller inlines them.
#include "failing_allocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {
std::atomic<long> allocations_before_failure{-1};
} // namespace testsupport

void* operator new(std::size_t size) {
    auto& left = testsupport::allocations_before_failure;
    if (left.load() >= 0 && left.fetch_sub(1) == 0) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}
