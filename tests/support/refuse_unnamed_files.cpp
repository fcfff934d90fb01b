// Test-only shim, loaded into a program with LD_PRELOAD, that makes the system look like one
// where "Output.TXT" cannot be written through an unnamed file. The setting
// BATCHPAIR_REFUSE (read by nothing else) says how:
//   tmpfile: the file system refuses unnamed files: open() with O_TMPFILE fails with
//            EOPNOTSUPP, as on a file system that does not support them;
//   proc:    /proc is not mounted: access() and linkat() of a path under /proc fail with
//            ENOENT.
// Every other call goes through to the C library unchanged.
#undef _FORTIFY_SOURCE // its inline wrappers of open() would clash with the ones here

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool Refuses(std::string_view what) {
    const char* const setting = std::getenv("BATCHPAIR_REFUSE");
    return setting != nullptr && what == setting;
}

bool RefusedOpen(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE && Refuses("tmpfile");
}

bool RefusedPath(const char* path) {
    return path != nullptr && std::string_view(path).starts_with("/proc/") && Refuses("proc");
}

// The function of the C library that `name` stands for.
template <class Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The mode argument of an open() that creates a file (0 when there is none).
mode_t ModeOf(int flags, va_list arguments) {
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

int Open(const char* name, const char* path, int flags, mode_t mode) {
    if (RefusedOpen(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<OpenFunction>(name)(path, flags, mode);
}

int OpenAt(const char* name, int folder, const char* path, int flags, mode_t mode) {
    if (RefusedOpen(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return Next<OpenAtFunction>(name)(folder, path, flags, mode);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return Open("open64", path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return OpenAt("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return OpenAt("openat64", folder, path, flags, mode);
}

int access(const char* path, int how) noexcept {
    if (RefusedPath(path)) {
        errno = ENOENT;
        return -1;
    }
    return Next<int (*)(const char*, int)>("access")(path, how);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) noexcept {
    if (RefusedPath(from)) {
        errno = ENOENT;
        return -1;
    }
    return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(from_folder, from,
                                                                            to_folder, to, flags);
}

} // extern "C"
