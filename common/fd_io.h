// Input and output on plain file descriptors, as both programs and their signal handlers do
// it: nothing here allocates memory, and WriteAll is safe to call from a signal handler.
#pragma once

#include <array>
#include <climits>
#include <string_view>

namespace batch {

// A path in a fixed array, so that nothing allocates for it; it ends with a null byte.
using Path = std::array<char, PATH_MAX>;

// Writes all of `bytes` to `fd`, resuming after interruptions and short writes. Returns false,
// with errno set, when a write fails.
bool WriteAll(int fd, std::string_view bytes);

} // namespace batch
