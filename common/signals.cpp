#include "signals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace batch {

namespace {

constexpr std::array kTerminatingSignals{SIGINT, SIGTERM, SIGHUP};

// The path the handler removes, valid while `guarded` is set. Both change only while the
// terminating signals are blocked, so the handler never sees a half-copied path.
Path guarded_path{};
volatile std::sig_atomic_t guarded = 0;

std::atomic<SignalHook> signal_hook{nullptr};
static_assert(std::atomic<SignalHook>::is_always_lock_free, "read in a signal handler");

void CallHook(SignalMoment moment) {
    if (const SignalHook hook = signal_hook.load(); hook != nullptr) {
        hook(moment);
    }
}

sigset_t TerminatingSignalSet() {
    sigset_t set{};
    sigemptyset(&set);
    for (const int signal_number : kTerminatingSignals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

sigset_t JustThis(int signal_number) {
    sigset_t set{};
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
}

// Everything the handlers call is async-signal-safe.
extern "C" void RemoveGuardedFileAndDie(int signal_number) {
    CallHook(SignalMoment::ending);
    if (guarded != 0) {
        unlink(guarded_path.data());
    }
    // End the process as the signal would have: restore its default action, unblock it and
    // send it again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    const sigset_t just_this = JustThis(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}

extern "C" void StopAfterHook(int signal_number) {
    const int saved_errno = errno;
    CallHook(SignalMoment::stopping);
    // Stop as the signal would have: with its default action, sent again and unblocked, which
    // stops every thread of the process here until it is continued. The handler is then put
    // back, with the signal blocked again so that none comes in between.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(signal_number, &stop, &ours);
    raise(signal_number);
    // (cppcheck takes raise() for a function that never returns; with the signal blocked it
    // returns at once, and the signal waits.)
    // cppcheck-suppress unreachableCode
    const sigset_t just_this = JustThis(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    pthread_sigmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(signal_number, &ours, nullptr);
    CallHook(SignalMoment::continued);
    errno = saved_errno;
}

// Installs `handler` for `signal_number`, unless the signal is ignored: a shell starts
// background jobs and nohup starts its command with some signals ignored, so that they
// survive; they must go on surviving.
void HandleUnlessIgnored(int signal_number, void (*handler)(int), int flags) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction handling {};
    handling.sa_handler = handler;
    // The hook never runs inside itself.
    handling.sa_mask = HookedSignalSet();
    handling.sa_flags = flags;
    sigaction(signal_number, &handling, nullptr);
}

} // namespace

sigset_t HookedSignalSet() {
    sigset_t set = TerminatingSignalSet();
    sigaddset(&set, SIGTSTP);
    return set;
}

void InstallSignalHandling() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);

    for (const int signal_number : kTerminatingSignals) {
        HandleUnlessIgnored(signal_number, RemoveGuardedFileAndDie, 0);
    }
    // The run goes on after a stop, so what the signal interrupted resumes.
    HandleUnlessIgnored(SIGTSTP, StopAfterHook, SA_RESTART);
}

void SetSignalHook(SignalHook hook) {
    signal_hook.store(hook);
}

SignalHook CurrentSignalHook() {
    return signal_hook.load();
}

TerminatingSignalsBlocked::TerminatingSignalsBlocked() {
    const sigset_t blocked = TerminatingSignalSet();
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

TerminatingSignalsBlocked::~TerminatingSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int CreateGuardedFile(const Path& path, mode_t mode) {
    const TerminatingSignalsBlocked blocked;
    const int fd = open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
        guarded_path = path;
        guarded = 1;
    }
    return fd;
}

bool RenameGuardedFile(const char* target) {
    const TerminatingSignalsBlocked blocked;
    if (std::rename(guarded_path.data(), target) != 0) {
        return false;
    }
    guarded = 0;
    return true;
}

void RemoveGuardedFile() {
    const TerminatingSignalsBlocked blocked;
    if (guarded != 0) {
        unlink(guarded_path.data());
        guarded = 0;
    }
}

} // namespace batch
