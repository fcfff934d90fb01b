// Test support: the global operator new of a test program, made to fail on demand as it would
// when memory has run out.
#pragma once

#include <atomic>

namespace testsupport {

// While not negative, each call of operator new counts it down, and the call that finds it
// at 0 throws std::bad_alloc. Negative (the default): nothing fails.
extern std::atomic<long> allocations_before_failure;

} // namespace testsupport
