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

// The folder that holds `file`: its folder part, or "." for a bare name. Either fits where
// `file` does.
Path FolderOf(const Path& file) {
    Path folder{};
    const std::size_t folder_length = FolderLength(file.data());
    static_cast<void>(
        PutAt(folder, 0, folder_length == 0 ? "." : std::string_view(file.data(), folder_length)));
    return folder;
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

// Gives `claim` names "<target>.<hex>.tmp" until it takes one: `claim` returns a number of 0
// or more when it took the name, or -1 with errno set. A name that exists already (EEXIST) is
// passed over, so that no other file is ever touched. Returns what `claim` returned last,
// with the name taken in `name`.
template <class Claim> int ClaimTemporaryName(const char* target, Path& name, Claim claim) {
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const int length =
            std::snprintf(name.data(), name.size(), "%s.%llx.tmp", target, ticks + attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= name.size()) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int claimed = claim(name);
        if (claimed >= 0 || errno != EEXIST) {
            return claimed;
        }
    }
    return -1;
}

// The file systems that cannot make an unnamed file say so by one of these (an old kernel
// that does not know the request takes it for opening the folder, which is EISDIR).
bool RefusesUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// What MakeUnnamed made.
struct Unnamed {
    int fd = -1;          // the file, or -1 with errno set
    bool possible = true; // false: this system cannot make one that can be linked later
    Path link_from{};     // the path through which the file is linked
};

// A file with no name in the folder of `target`, write-only, with the mode a new file gets.
// It is linked later through its descriptor's entry in /proc, which any user may link from
// (a link straight from the descriptor is for privileged users only on older kernels).
Unnamed MakeUnnamed(const Path& target) {
    Unnamed made;
    made.fd = open(FolderOf(target).data(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kNewFileMode);
    if (made.fd < 0) {
        made.possible = !RefusesUnnamedFiles(errno);
        return made;
    }
    std::snprintf(made.link_from.data(), made.link_from.size(), "/proc/self/fd/%d", made.fd);
    if (access(made.link_from.data(), F_OK) != 0) {
        close(made.fd);
        made.fd = -1;
        made.possible = false;
    }
    return made;
}

// Gives the unnamed file that `link_from` leads to the name `target`, in its place. Where no
// file has that name, the link itself puts it there. Otherwise it is linked under a name of
// its own beside the target and renamed over it at once, with the terminating signals held
// off in between, so that only SIGKILL (or a crash) at that moment leaves the name behind.
bool LinkIntoPlace(const Path& link_from, const Path& target) {
    auto link_as = [&](const Path& name) {
        return linkat(AT_FDCWD, link_from.data(), AT_FDCWD, name.data(), AT_SYMLINK_FOLLOW);
    };
    if (link_as(target) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        return false;
    }
    const TerminatingSignalsBlocked blocked;
    Path name{};
    if (ClaimTemporaryName(target.data(), name, link_as) < 0) {
        return false;
    }
    if (std::rename(name.data(), target.data()) != 0) {
        unlink(name.data());
        return false;
    }
    return true;
}

// Flushes the folder holding `file` to the disk, so that a rename or a link in it lasts. Some
// file systems cannot flush a folder; the file is in place all the same, so this is best
// effort.
void SyncFolderOf(const Path& file) {
    const int fd = open(FolderOf(file).data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        close(fd_);          // an unnamed file goes with its descriptor
        RemoveGuardedFile(); // a named one is guarded until it is renamed
    }
}

bool OutputFile::Open() {
    if (!FollowLinks("Output.TXT", target_)) {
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
        way_ = Way::direct;
        return fd_ >= 0;
    }
    if (exists) {
        // The same test a plain open for writing makes, without truncating anything.
        const int probe = open(target_.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            return false;
        }
        close(probe);
    }

    const Unnamed unnamed = MakeUnnamed(target_);
    if (unnamed.fd >= 0) {
        fd_ = unnamed.fd;
        link_from_ = unnamed.link_from;
        way_ = Way::unnamed;
    } else if (!unnamed.possible) {
        // Created exclusively, so that no other file is ever overwritten by it.
        Path temporary{};
        fd_ = ClaimTemporaryName(target_.data(), temporary, [](const Path& name) {
            return CreateGuardedFile(name, kNewFileMode);
        });
        way_ = Way::named;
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
    if (way_ == Way::direct) {
        done = close(fd_) == 0 && done;
        fd_ = -1;
        return done;
    }
    done = done && fsync(fd_) == 0;
    if (way_ == Way::unnamed) {
        // The file is linked through its descriptor, so that is closed last. Any failure to
        // store the content has been reported by the flush.
        done = done && LinkIntoPlace(link_from_, target_);
        close(fd_);
    } else {
        done = close(fd_) == 0 && done && RenameGuardedFile(target_.data());
        if (!done) {
            RemoveGuardedFile();
        }
    }
    fd_ = -1;
    if (done) {
        SyncFolderOf(target_);
    }
    return done;
}

} // namespace batch
