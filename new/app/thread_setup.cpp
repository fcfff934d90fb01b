// The thread settings, through the GNU C library's process-wide defaults: std::jthread takes
// no attributes of its own, and a thread's first release of memory (the one of the state
// std::jthread hands it, if nothing else) would make the library give it a heap.

#include "app/thread_setup.h"

#include <cstddef>

// (A header of the C library comes first: it says which library that is.)
#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lcs {

void SetUpThreads() {
#if defined(__GLIBC__)
    // The stack of every thread: four times what the deepest of them was measured to use
    // (about 15 KB with the thread's own bookkeeping, in the optimised, the instrumented and
    // the sanitized builds alike).
    constexpr std::size_t kThreadStackBytes = std::size_t{64} << 10;
    // One heap for all threads: what they allocate is a few small blocks.
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
        if (pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0) {
            pthread_setattr_default_np(&attributes);
        }
        pthread_attr_destroy(&attributes);
    }
#endif
}

} // namespace lcs
