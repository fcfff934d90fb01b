/*
 * Calls write until nothing is left, shrinking the view by what each call took.
 */
#include "fd_io.h"

#include <cerrno>

#include <unistd.h>

namespace batch {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes that earlier passes wrote stay written.
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

} // namespace batch
