// Signals that must not leave a temporary file or a progress line behind, and signals that
// must not end a run.
//
// A closed pipe (SIGPIPE) and a file-size limit (SIGXFSZ) would kill the process in the middle
// of a write; ignored, they make the write fail with EPIPE or EFBIG, which the caller handles
// like any other failed write. SIGINT, SIGTERM and SIGHUP still end the process by the same
// signal, but first call the program's hook and remove the named temporary file that may
// exist at that moment (one exists only where the file system cannot make an unnamed one,
// see output_file.h). Its path is copied into static storage when it is created, so the
// handler needs nothing but unlink. SIGTSTP (Ctrl-Z) still stops the process, but calls the
// hook first, and again once the process is continued.
#pragma once

#include "fd_io.h"

#include <sys/types.h>

#include <csignal>

namespace batch {

// SIGINT, SIGTERM, SIGHUP and SIGTSTP: the signals whose handling calls the hook, as a set (a
// thread that must never run the hook blocks them).
sigset_t HookedSignalSet();

// Ignores SIGPIPE and SIGXFSZ and installs the handling of SIGINT, SIGTERM, SIGHUP and SIGTSTP
// (a signal that the parent left ignored stays ignored). Called once, before any thread
// starts.
void InstallSignalHandling();

// What a hooked signal is about to do, or has done, when it calls the hook.
enum class SignalMoment {
    ending,    // SIGINT, SIGTERM or SIGHUP: the process ends right after the hook
    stopping,  // SIGTSTP: the process stops right after the hook
    continued, // the process that SIGTSTP stopped runs again
};

// A function that the hooked signals call, for as long as it is set (null: none). It runs in a
// signal handler, so it may call only async-signal-safe functions, and it runs in a thread
// that does not block the signals. A program uses it to take back what it shows on a
// terminal.
using SignalHook = void (*)(SignalMoment moment);
void SetSignalHook(SignalHook hook);
SignalHook CurrentSignalHook();

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread for as long as it lives, so that
// they do not end the process halfway through what it does meanwhile (they take effect when
// it is over). SIGKILL still can.
class TerminatingSignalsBlocked {
  public:
    TerminatingSignalsBlocked();
    ~TerminatingSignalsBlocked();
    TerminatingSignalsBlocked(const TerminatingSignalsBlocked&) = delete;
    TerminatingSignalsBlocked& operator=(const TerminatingSignalsBlocked&) = delete;
    TerminatingSignalsBlocked(TerminatingSignalsBlocked&&) = delete;
    TerminatingSignalsBlocked& operator=(TerminatingSignalsBlocked&&) = delete;

  private:
    sigset_t previous_{};
};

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
