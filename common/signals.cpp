#include "signals.h"

#include <array>
#include <atomic>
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

extern "C" void RemoveGuardedFileAndDie(int signal_number) {
    if (const SignalHook hook = signal_hook.load(); hook != nullptr) {
        hook();
    }
    if (guarded != 0) {
        unlink(guarded_path.data());
    }
    // End the process as the signal would have: restore its default action, unblock it and
    // send it again. Everything called here is async-signal-safe.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    sigset_t just_this{};
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}

// Blocks the terminating signals in the calling thread for as long as it lives.
class TerminatingSignalsBlocked {
  public:
    TerminatingSignalsBlocked() {
        const sigset_t blocked = TerminatingSignalSet();
        pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
    }
    ~TerminatingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TerminatingSignalsBlocked(const TerminatingSignalsBlocked&) = delete;
    TerminatingSignalsBlocked& operator=(const TerminatingSignalsBlocked&) = delete;
    TerminatingSignalsBlocked(TerminatingSignalsBlocked&&) = delete;
    TerminatingSignalsBlocked& operator=(TerminatingSignalsBlocked&&) = delete;

  private:
    sigset_t previous_{};
};

} // namespace

sigset_t TerminatingSignalSet() {
    sigset_t set{};
    sigemptyset(&set);
    for (const int signal_number : kTerminatingSignals) {
        sigaddset(&set, signal_number);
    }
    return set;
}

void InstallSignalHandling() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);

    struct sigaction clean_up {};
    clean_up.sa_handler = RemoveGuardedFileAndDie;
    clean_up.sa_mask = TerminatingSignalSet();
    for (const int signal_number : kTerminatingSignals) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        // A shell starts background jobs and nohup starts its command with some of these
        // ignored, so that they survive; they must go on surviving.
        if (current.sa_handler != SIG_IGN) {
            sigaction(signal_number, &clean_up, nullptr);
        }
    }
}

void SetSignalHook(SignalHook hook) {
    signal_hook.store(hook);
}

SignalHook CurrentSignalHook() {
    return signal_hook.load();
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
