// Writing "Output.TXT" so that it is always either the earlier file or the whole new one.
//
// The new content goes to a temporary file beside the file to be replaced, which is flushed
// to the disk and then renamed over it; the folder is flushed after the rename, so that a
// crash or a power loss leaves the old file or the new one, never an empty or partial one.
// What the name stood for is kept: a symbolic link stays a link and the file it leads to is
// replaced; the replaced file's permission bits (and its owner and group, where the user may
// set them) carry over; a file the user may not open for writing is not replaced at all. A
// device or a pipe has no content to keep and is written straight into.
//
// Nothing here allocates memory: paths live in fixed arrays of PATH_MAX bytes.
#pragma once

#include "signals.h"

#include <string_view>

namespace batch {

class OutputFile {
  public:
    OutputFile() = default;
    // Removes the temporary file of a replacement that was not committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    // Gets ready to replace the file `name` in the current folder: checks that the user may
    // write it and creates the temporary file. Returns false, having changed nothing, when
    // the file cannot be written or the temporary file cannot be created.
    [[nodiscard]] bool Open(const char* name);

    // Makes `bytes` the whole content of the file named to Open. Returns false, with the
    // earlier file left as it was, when that fails.
    [[nodiscard]] bool Commit(std::string_view bytes);

  private:
    Path target_{}; // the file to replace, at the end of any symbolic links
    int fd_ = -1;   // the temporary file, or the device or pipe written straight into
    bool direct_ = false;
};

// Writes all of `bytes` to `fd`, resuming after interruptions and short writes. Returns false,
// with errno set, when a write fails.
bool WriteAll(int fd, std::string_view bytes);

} // namespace batch
