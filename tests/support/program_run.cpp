/*
 * Runs a program in a child process under the restrictions a test asks for, and collects its
 * output, exit status and peak memory. run_in prepares the argument list and pipes and then forks;
 * the child goes through StartChild, which narrows its own descriptors, folder, limits and user in
 * a fixed order before exec. The parent meanwhile drains both pipes until they close, and only
 * then reaps the child. Scratch folders hold the files of a run, and small helpers list folders,
 * probe the machine and strip coverage noise.
 */
#include "program_run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

ScratchDir::ScratchDir() {
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    // create_directory returns false for a name already taken, so another is tried. Only a folder
    // made here is ever stored in path_, which matters because the destructor deletes it whole.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("batchpair-test-" + std::to_string(entropy()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

// The calls take an error code because an exception must not leave a destructor.
ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // A test may have taken write permission away; give it back so the folder can go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + name);
    }
}

std::optional<std::string> ScratchDir::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    // Opening a directory for reading can succeed on Linux, hence the second test. An empty file
    // gives an empty string, not nullopt.
    if (!in || std::filesystem::is_directory(path_ / name)) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order; sorting makes listings comparable. Entries "b" and "a"
    // give "a\nb\n", and an empty folder gives an empty string.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) {
        joined += name;
        joined += '\n';
    }
    return joined;
}

std::string ScratchDir::listing() const {
    return Listing(path_);
}

bool MakesUnnamedFiles(const std::filesystem::path& folder) {
    // The file never gets a name, so closing it leaves nothing behind. A failure for another
    // reason, such as a folder that does not exist, also counts as no.
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool StrictTests() {
    const char* const strict = std::getenv("BATCHPAIR_STRICT_TESTS");
    return strict != nullptr && std::string_view(strict) == "1";
}

namespace {

// Keeps the calling process on `count` of the processors it may use, from the `first`-th on,
// counted round where there are fewer. False if that cannot be read or set.
bool KeepToProcessors(int first, int count) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return false;
    }
    const int available = CPU_COUNT(&allowed);
    cpu_set_t kept;
    CPU_ZERO(&kept);
    for (int c = 0, seen = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &allowed)) {
            // Place counts from the chosen start, wrapping round. With 4 processors allowed and
            // first 5, the start is 5 % 4 = 1: the allowed ones numbered 0, 1, 2, 3 get places 3,
            // 0, 1, 2, so a count of 2 keeps numbers 1 and 2. Adding `available` keeps the
            // dividend from going negative.
            const int place = (seen++ - first % available + available) % available;
            if (place < count) {
                CPU_SET(c, &kept);
            }
        }
    }
    return sched_setaffinity(0, sizeof kept, &kept) == 0;
}

// In the child, before exec: only calls that are safe after fork in a threaded parent.
[[noreturn]] void StartChild(const std::filesystem::path& dir, const std::vector<char*>& argv,
                             const RunOptions& options, int console_end, int errors_end) {
    switch (options.standard_output) {
    case StandardOutput::pipe:
    case StandardOutput::pipe_closed_early:
        dup2(console_end, STDOUT_FILENO);
        break;
    case StandardOutput::full_device: {
        const int full = open("/dev/full", O_WRONLY);
        // If descriptor 1 was already free, open returns it directly, and closing it would undo
        // the redirection.
        if (full != STDOUT_FILENO) {
            dup2(full, STDOUT_FILENO);
            close(full);
        }
        break;
    }
    case StandardOutput::closed:
        close(STDOUT_FILENO);
        break;
    }
    dup2(errors_end, STDERR_FILENO);
    close(console_end);
    close(errors_end);
    const int devnull = open("/dev/null", O_RDONLY);
    // With standard output closed, open may return 1 here; moving it to 0 and closing it leaves 1
    // closed as asked. A result of 0 is already in place and must stay open.
    if (devnull > STDIN_FILENO) {
        dup2(devnull, STDIN_FILENO);
        close(devnull);
    }
    if (chdir(dir.c_str()) != 0) {
        // The statuses 120 (folder), 122 (user) and 121 (exec) reach the caller as
        // RunResult::exit_status, since the child has no other way to report that it never started
        // the program.
        _exit(120);
    }
    if (options.file_size_limit) {
        LimitFileSizeInChild(*options.file_size_limit);
    }
    // An ignored signal stays ignored across exec, whereas a handler would be reset.
    for (const int ignored : options.ignored_signals) {
        std::signal(ignored, SIG_IGN);
    }
    if (options.one_processor) {
        PinToProcessor(0);
    }
    // This starts from the processors still allowed, so after one_processor it cannot widen the
    // choice again.
    if (options.most_processors > 0) {
        KeepToProcessors(0, options.most_processors);
    }
    if (options.run_as) {
        // The coverage counters belong to the user who built the program.
        setenv("GCOV_PREFIX", "/dev/null", 1);
        // The user is changed last: once root is given up, the process may no longer change its
        // groups.
        if (setgroups(0, nullptr) != 0 || setgid(options.run_as->gid) != 0 ||
            setuid(options.run_as->uid) != 0) {
            _exit(122);
        }
    }
    if (!options.preload.empty()) {
        setenv("LD_PRELOAD", options.preload.c_str(), 1);
    }
    for (const std::string& setting : options.environment) {
        // Splits at the first equals sign, so "A=b=c" sets A to "b=c". A later setting of the same
        // name replaces an earlier one.
        const auto equals = setting.find('=');
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    if (options.address_space_limit) {
        // Last, so that nothing above runs short.
        const rlimit limit{*options.address_space_limit, *options.address_space_limit};
        setrlimit(RLIMIT_AS, &limit);
    }
    execv(argv[0], argv.data());
    _exit(121);
}

} // namespace

RunResult run_in(const std::filesystem::path& dir, const std::string& program,
                 const RunOptions& options) {
    // Another user may not reach the program where it was built (a clone in a folder only
    // its owner may enter): that user runs a copy, in a folder that anyone may enter, and
    // preloads a copy of the library to preload.
    std::optional<ScratchDir> reachable;
    std::string runs = program;
    RunOptions child_options = options;
    // Done before the copying below, so that the shim is copied too when another user runs the
    // program. The setting goes in front, which lets one of the same name in options.environment
    // win.
    if (options.refuse != Refuse::nothing) {
        child_options.preload = REFUSE_UNNAMED_FILES_SHIM;
        child_options.environment.insert(
            child_options.environment.begin(),
            options.refuse == Refuse::proc ? "BATCHPAIR_REFUSE=proc" : "BATCHPAIR_REFUSE=tmpfile");
    }
    if (options.run_as) {
        namespace fs = std::filesystem;
        reachable.emplace();
        const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(reachable->path(), everyone);
        // Copies keep only their file name, so the program and the library need different names;
        // copy_file throws when the target exists.
        auto reachable_copy = [&](const std::string& file) {
            const fs::path copy = reachable->path() / fs::path(file).filename();
            fs::copy_file(file, copy);
            fs::permissions(copy, everyone);
            return copy.string();
        };
        runs = reachable_copy(program);
        if (!child_options.preload.empty()) {
            child_options.preload = reachable_copy(child_options.preload);
        }
    }
    // execv starts the first word and does not search PATH, so a wrapper needs a path of its own.
    // It is not copied for another user.
    std::vector<std::string> words = options.wrapper;
    words.push_back(runs);
    words.insert(words.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // The pointers refer into `words`, which must not change from here until exec.
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    int console_pipe[2];
    int errors_pipe[2];
    if (pipe(console_pipe) != 0 || pipe(errors_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // A read end left open in the child would keep the pipe alive after the parent closes its
        // own, and pipe_closed_early would have no effect.
        close(console_pipe[0]);
        close(errors_pipe[0]);
        StartChild(dir, argv, child_options, console_pipe[1], errors_pipe[1]);
    }
    // While the parent holds a write end, reading never reaches end of file and the loop below
    // would not finish.
    close(console_pipe[1]);
    close(errors_pipe[1]);
    RunResult result;
    std::array<pollfd, 2> ends{pollfd{console_pipe[0], POLLIN, 0},
                               pollfd{errors_pipe[0], POLLIN, 0}};
    std::array<std::string*, 2> into{&result.console, &result.errors};
    bool watching = static_cast<bool>(options.watch);
    // Both pipes are drained together: reading one to its end first could leave the child blocked
    // on the other, full one. A closed end is marked -1, which poll skips.
    while (ends[0].fd >= 0 || ends[1].fd >= 0) {
        if (watching && options.watch(child)) {
            watching = false;
        }
        // The one-millisecond timeout paces the calls to watch; once it is done, poll sleeps until
        // there is something to read.
        const int ready = poll(ends.data(), ends.size(), watching ? 1 : -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue; // the results of an earlier poll are not this one's
            }
            break;
        }
        for (std::size_t k = 0; k < ends.size(); ++k) {
            if (ends[k].fd < 0 || ends[k].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(ends[k].fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got > 0) {
                into[k]->append(chunk, static_cast<std::size_t>(got));
            }
            // The reader leaves after its first successful read, so up to 4096 bytes of console
            // output are kept.
            const bool reader_leaves =
                k == 0 && got > 0 && options.standard_output == StandardOutput::pipe_closed_early;
            if (got <= 0 || reader_leaves) {
                close(ends[k].fd);
                ends[k].fd = -1;
            }
        }
    }
    int status = 0;
    rusage usage{};
    // wait4 also gives this child's own usage, where getrusage would mix in children reaped
    // earlier.
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peak_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.errors = WithoutCoverageReports(std::move(result.errors));
    return result;
}

bool PinToProcessor(int nth) {
    return KeepToProcessors(nth, 1);
}

// Lowers the limit of the calling process itself, soft and hard alike, so it belongs after fork.
void LimitFileSizeInChild(rlim_t bytes) {
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    // A program built for coverage writes its counters when it exits; cut short by the limit
    // they would spoil the counts of every other run, so this run's go nowhere (a path under
    // a file cannot be created).
    setenv("GCOV_PREFIX", "/dev/null", 1);
}

int WaitStatus(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string WithoutCoverageReports(std::string text) {
    for (const std::string_view marker : {"libgcov profiling error:", "profiling:"}) {
        // Erasing brings the following text to `at`, so the search resumes there. "donelibgcov
        // profiling error:x\nnext" becomes "donenext"; a report without a line end is cut to the
        // end of the text.
        for (std::size_t at = text.find(marker); at != std::string::npos;
             at = text.find(marker, at)) {
            const std::size_t end = text.find('\n', at);
            text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        }
    }
    return text;
}

} // namespace testsupport
