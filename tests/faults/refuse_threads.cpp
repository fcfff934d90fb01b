// Test-only thread refusal shim, loaded into a program with LD_PRELOAD. It stands in for
// pthread_create and lets only a chosen number of threads start; every later request fails
// with EAGAIN, as it does when the system has no room for another thread.
//
// The setting BATCHPAIR_REFUSE_THREADS=N[:REPORT] (read by nothing else) lets the first N
// requests through. When REPORT names a file, the shim appends "started S refused R" to it
// as the process exits normally.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<unsigned long> started{0};
std::atomic<unsigned long> refused{0};

// The setting's parts: how many threads may start, and where to report.
unsigned long Allowed() {
    const char* const setting = std::getenv("BATCHPAIR_REFUSE_THREADS");
    return setting == nullptr ? ~0UL : std::strtoul(setting, nullptr, 10);
}
std::string ReportPath() {
    const char* const setting = std::getenv("BATCHPAIR_REFUSE_THREADS");
    const char* const colon = setting == nullptr ? nullptr : std::strchr(setting, ':');
    return colon == nullptr ? std::string() : std::string(colon + 1);
}

__attribute__((destructor)) void Report() {
    const std::string path = ReportPath();
    if (path.empty()) {
        return;
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "started %lu refused %lu\n", started.load(),
                                     refused.load());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        const auto ignored = write(fd, line, static_cast<std::size_t>(length));
        static_cast<void>(ignored);
        close(fd);
    }
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    static const unsigned long allowed = Allowed();
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (started.load() >= allowed || next == nullptr) {
        refused.fetch_add(1);
        return EAGAIN;
    }
    const int made = next(thread, attributes, start, argument);
    if (made == 0) {
        started.fetch_add(1);
    }
    return made;
}
