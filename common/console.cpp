#include "console.h"
#include "exit_status.h"
#include "fd_io.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace batch {

void Console::Write(std::string_view text) {
    if (buffer_.size() - used_ < text.size()) {
        Flush();
    }
    if (text.size() >= buffer_.size()) {
        Put(text);
        return;
    }
    text.copy(buffer_.data() + used_, text.size());
    used_ += text.size();
}

void Console::Flush() {
    Put({buffer_.data(), used_});
    used_ = 0;
}

void Console::Put(std::string_view text) {
    if (error_ == 0 && !WriteAll(STDOUT_FILENO, text)) {
        error_ = errno;
    }
}

bool Console::Finish() {
    Flush();
    if (close(STDOUT_FILENO) != 0 && error_ == 0 && errno != EINTR) {
        error_ = errno;
    }
    return error_ == 0;
}

namespace {

// Says on standard error "<program>: standard output: <reason>".
void ReportConsoleFailure(std::string_view program, int error) {
    const std::string_view separator = ": standard output: ";
    const std::string_view reason = std::strerror(error);
    std::array<char, 256> line{};
    std::size_t used = 0;
    for (const std::string_view part : {program, separator, reason, std::string_view("\n")}) {
        used += part.copy(line.data() + used, line.size() - used);
    }
    // Standard error is the last resort; if it fails too there is nowhere left to say so.
    static_cast<void>(WriteAll(STDERR_FILENO, {line.data(), used}));
}

} // namespace

int FinishRun(Console& console, std::string_view program, bool completed) {
    const bool console_complete = console.Finish();
    if (!console_complete) {
        ReportConsoleFailure(program, console.error());
    }
    if (!completed) {
        return kStatusFailure;
    }
    return console_complete ? kStatusDone : kStatusConsoleIncomplete;
}

void ReserveStandardDescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free number is taken, which is this one: the lower ones are open.
            static_cast<void>(open("/dev/null", O_RDONLY));
        }
    }
}

} // namespace batch
