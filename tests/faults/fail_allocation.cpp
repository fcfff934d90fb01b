// Test-only allocation fault shim, loaded into a program with LD_PRELOAD. It replaces every
// form of the global operator new and delete and makes one chosen call of operator new fail,
// as a real shortage would: the throwing forms throw std::bad_alloc, the nothrow forms return
// a null pointer. Only C++ allocations are counted, so the C library's own buffers (stdio,
// the exception being thrown) are never hit.
//
// The setting BATCHPAIR_FAIL_ALLOCATION=N[:REPORT] (read by nothing else) fails call N,
// counting from 1. When REPORT names a file, the shim appends "failed N SIZE" to it when it
// fails a call and "calls COUNT" when the process exits normally, so a driver can tell a run
// that met the fault from one that never got that far.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<unsigned long> calls{0};
std::atomic<bool> configured{false};
unsigned long fail_at = 0; // 0: never fail
char report_path[512] = {};

// Reads the setting once, without allocating.
void Configure() {
    if (configured.load(std::memory_order_acquire)) {
        return;
    }
    if (const char* setting = std::getenv("BATCHPAIR_FAIL_ALLOCATION")) {
        char* rest = nullptr;
        fail_at = std::strtoul(setting, &rest, 10);
        if (rest != nullptr && *rest == ':') {
            std::strncpy(report_path, rest + 1, sizeof report_path - 1);
        }
    }
    configured.store(true, std::memory_order_release);
}

void Report(const char* text) {
    if (report_path[0] == '\0') {
        return;
    }
    const int fd = open(report_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        const auto ignored = write(fd, text, std::strlen(text));
        static_cast<void>(ignored);
        close(fd);
    }
}

// True when this call is the one to fail.
bool ShouldFail(std::size_t size) {
    Configure();
    const unsigned long call = calls.fetch_add(1) + 1;
    if (call != fail_at) {
        return false;
    }
    char line[64];
    std::snprintf(line, sizeof line, "failed %lu %zu\n", call, size);
    Report(line);
    return true;
}

void* Allocate(std::size_t size) {
    return ShouldFail(size) ? nullptr : std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (ShouldFail(size)) {
        return nullptr;
    }
    void* block = nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    return posix_memalign(&block, align < sizeof(void*) ? sizeof(void*) : align,
                          size == 0 ? 1 : size) == 0
               ? block
               : nullptr;
}

void* OrThrow(void* block) {
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

__attribute__((destructor)) void ReportCount() {
    Configure(); // a program that never allocated has not read the setting yet
    char line[64];
    std::snprintf(line, sizeof line, "calls %lu\n", calls.load());
    Report(line);
}

} // namespace

void* operator new(std::size_t size) {
    return OrThrow(Allocate(size));
}
void* operator new[](std::size_t size) {
    return OrThrow(Allocate(size));
}
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
    return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return OrThrow(AllocateAligned(size, alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return OrThrow(AllocateAligned(size, alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t& /*unused*/) noexcept {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t& /*unused*/) noexcept {
    return AllocateAligned(size, alignment);
}

void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t /*unused*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t /*unused*/) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t& /*unused*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t& /*unused*/) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t /*unused*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t /*unused*/) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t /*unused*/, std::align_val_t /*unused*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t /*unused*/, std::align_val_t /*unused*/) noexcept {
    std::free(block);
}
void operator delete(void* block, std::align_val_t /*unused*/,
                     const std::nothrow_t& /*unused*/) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::align_val_t /*unused*/,
                       const std::nothrow_t& /*unused*/) noexcept {
    std::free(block);
}
