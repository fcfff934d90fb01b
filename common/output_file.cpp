#include "output_file.h"
#include "signals.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace batch {

namespace {

// As many links as the system itself follows in one path before it gives up.
constexpr int kMostLinksFollowed = 40;
// How many names are tried for the temporary file before giving up.
constexpr unsigned kTemporaryNameAttempts = 100;
constexpr mode_t kPermissionBits = 0777;
constexpr mode_t kNewFileMode = 0666; // less the umask, as for any file a program creates

// Copies `text` into `into` at `at`. False when it does not fit with its terminating zero.
bool PutAt(Path& into, std::size_t at, std::string_view text) {
    if (at + text.size() >= into.size()) {
        return false;
    }
    text.copy(into.data() + at, text.size());
    into[at + text.size()] = '\0';
    return true;
}

// The length of the folder part of `path`, up to and with its last slash (0: none).
std::size_t FolderLength(const char* path) {
    const char* const last_slash = std::strrchr(path, '/');
    return last_slash == nullptr ? 0 : static_cast<std::size_t>(last_slash - path) + 1;
}

// Follows `name` through symbolic links to the path of the file they lead to, which need
// not exist yet. A relative link is taken from the folder that holds it. False when the
// links go round in circles or a path does not fit.
bool FollowLinks(const char* name, Path& path) {
    if (!PutAt(path, 0, name)) {
        return false;
    }
    for (int followed = 0; followed < kMostLinksFollowed; ++followed) {
        Path link{};
        const ssize_t length = readlink(path.data(), link.data(), link.size());
        if (length < 0) {
            // Not a link, or nothing there yet: this is the file.
            return errno == EINVAL || errno == ENOENT;
        }
        const std::string_view leads_to(link.data(), static_cast<std::size_t>(length));
        if (leads_to.size() >= link.size()) {
            return false;
        }
        const std::size_t folder_length = leads_to.front() == '/' ? 0 : FolderLength(path.data());
        if (!PutAt(path, folder_length, leads_to)) {
            return false;
        }
    }
    errno = ELOOP;
    return false;
}

// Flushes the folder holding `file` to the disk, so that a rename in it lasts. Some file
// systems cannot flush a folder; the file is in place all the same, so this is best effort.
void SyncFolderOf(const char* file) {
    Path folder{};
    const std::size_t folder_length = FolderLength(file);
    if (!PutAt(folder, 0, folder_length == 0 ? "." : std::string_view(file, folder_length))) {
        return;
    }
    const int fd = open(folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        close(fd_);
        RemoveGuardedFile(); // nothing is guarded when the output went straight into a device
    }
}

bool OutputFile::Open(const char* name) {
    if (!FollowLinks(name, target_)) {
        return false;
    }
    struct stat earlier {};
    const bool exists = stat(target_.data(), &earlier) == 0;
    if (!exists && errno != ENOENT) {
        return false;
    }
    if (exists && !S_ISREG(earlier.st_mode)) {
        // A folder fails here, as it would for any program.
        fd_ = open(target_.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        direct_ = fd_ >= 0;
        return direct_;
    }
    if (exists) {
        // The same test a plain open for writing makes, without truncating anything.
        const int probe = open(target_.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            return false;
        }
        close(probe);
    }

    // A name of our own beside the target, created exclusively so that no other file is
    // ever overwritten by the temporary one.
    Path temporary{};
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts && fd_ < 0; ++attempt) {
        const int length = std::snprintf(temporary.data(), temporary.size(), "%s.%llx.tmp",
                                         target_.data(), ticks + attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= temporary.size()) {
            return false;
        }
        fd_ = CreateGuardedFile(temporary, kNewFileMode);
        if (fd_ < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd_ < 0) {
        return false;
    }
    if (exists) {
        // Only the superuser may give a file away, and only a member may give it a group;
        // whatever of the two the user may not set, the new file keeps as created.
        // Where not even the group can be set, the new file stays the user's own.
        static_cast<void>(fchown(fd_, earlier.st_uid, earlier.st_gid) == 0 ||
                          fchown(fd_, static_cast<uid_t>(-1), earlier.st_gid) == 0);
        // The mode comes last, since a change of owner may clear some of its bits. Without it
        // a private file could become readable by all, so a failure here is a failure.
        if (fchmod(fd_, earlier.st_mode & kPermissionBits) != 0) {
            return false;
        }
    }
    return true;
}

bool OutputFile::Commit(std::string_view bytes) {
    bool done = WriteAll(fd_, bytes);
    if (!direct_) {
        done = done && fsync(fd_) == 0;
    }
    done = close(fd_) == 0 && done;
    fd_ = -1;
    if (direct_) {
        return done;
    }
    if (!done || !RenameGuardedFile(target_.data())) {
        RemoveGuardedFile();
        return false;
    }
    SyncFolderOf(target_.data());
    return true;
}

} // namespace batch
