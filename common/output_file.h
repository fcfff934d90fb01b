// Writing "Output.TXT" so that it is always either the earlier file or the whole new one.
//
// The new content goes to a file of its own in the folder of the file to be replaced, which is
// flushed to the disk and only then takes the file's place; the folder is flushed afterwards,
// so that a crash or a power loss leaves the old file or the new one, never an empty or
// partial one. Where the file system can make it, that file has no name until then, so a run
// ended in any way, even by SIGKILL, leaves no file behind. It gets its name by a link: the
// name "Output.TXT" itself where there is no such file yet, otherwise a name of its own beside
// it that is at once renamed over it; only a SIGKILL (or a crash) between that link and the
// rename, two system calls, can leave that name. Where the file system refuses unnamed files
// (or /proc, through which one is linked, is missing), the file is created under that name of
// its own from the start, and an ending signal removes it (see signals.h); SIGKILL leaves it.
// The name is "Output.TXT.<hex>.tmp".
//
// What the name stood for is kept: a symbolic link stays a link and the file it leads to is
// replaced; the replaced file's permission bits (and its owner and group, where the user may
// set them) carry over; a file the user may not open for writing is not replaced at all. A
// device or a pipe has no content to keep and is written straight into.
//
// Nothing here allocates memory: paths live in fixed arrays of PATH_MAX bytes.
#pragma once

#include "fd_io.h"

#include <string_view>

namespace batch {

class OutputFile {
  public:
    OutputFile() = default;
    // Discards the new content of a replacement that was not committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&&) = delete;
    OutputFile& operator=(OutputFile&&) = delete;

    // Gets ready to replace "Output.TXT" in the current folder: checks that the user may write
    // it and creates the file for the new content. Returns false, having changed nothing, when
    // the file cannot be written or that file cannot be created.
    [[nodiscard]] bool Open();

    // Makes `bytes` the whole content of "Output.TXT". Returns false, with the earlier file
    // left as it was, when that fails.
    [[nodiscard]] bool Commit(std::string_view bytes);

  private:
    enum class Way {
        direct,  // a device or a pipe, written straight into
        unnamed, // a file with no name yet, linked into place by Commit
        named,   // a temporary file under a name of its own, renamed into place by Commit
    };

    Path target_{};    // the file to replace, at the end of any symbolic links
    Path link_from_{}; // for an unnamed file, the path in /proc through which it is linked
    int fd_ = -1;      // the new content's file, or the device or pipe
    Way way_ = Way::named;
};

} // namespace batch
