// Signals that must not leave a temporary file behind, and signals that must not end a run.
//
// A closed pipe (SIGPIPE) and a file-size limit (SIGXFSZ) would kill the process in the middle
// of a write; ignored, they make the write fail with EPIPE or EFBIG, which the caller handles
// like any other failed write. SIGINT, SIGTERM and SIGHUP still end the process by the same
// signal, but first remove the one temporary file that may exist at that moment. Its path is
// copied into static storage when it is created, so the handler needs nothing but unlink.
#pragma once

#include <sys/types.h>

#include <array>
#include <climits>
#include <csignal>

namespace batch {

// SIGINT, SIGTERM and SIGHUP: the signals whose clean-up calls the hook and removes the
// temporary file, as a set (a thread that must not run the clean-up blocks it).
sigset_t TerminatingSignalSet();

// Ignores SIGPIPE and SIGXFSZ and installs the clean-up for SIGINT, SIGTERM and SIGHUP (a
// signal that the parent left ignored stays ignored). Called once, before any thread starts.
void InstallSignalHandling();

// A function that a terminating signal calls first, before the temporary file is removed and
// the process ends, for as long as it is set (null: none). It runs in a signal handler, so it
// may call only async-signal-safe functions. A program uses it to take back what it shows on
// a terminal.
using SignalHook = void (*)();
void SetSignalHook(SignalHook hook);
SignalHook CurrentSignalHook();

// A path in a fixed array, so that nothing allocates for it; it ends with a null byte.
using Path = std::array<char, PATH_MAX>;

// Creates `path` exclusively, write-only, with `mode` less the umask, and makes it the file
// that a terminating signal removes. Returns the descriptor, or -1 with errno set. Only one
// such file exists at a time.
int CreateGuardedFile(const Path& path, mode_t mode);

// Renames the guarded file to `target`; from then on no signal removes anything. Returns
// false, with errno set, when the rename fails; the file is then still guarded.
bool RenameGuardedFile(const char* target);

// Removes the guarded file, if there is one.
void RemoveGuardedFile();

} // namespace batch
