// Test support: run one of the built programs the way a user does, in a scratch folder of its
// own, and look at what it left behind.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace testsupport {

// Names of every entry in `folder`, sorted, each followed by a line end.
std::string Listing(const std::filesystem::path& folder);

// A fresh folder under the system's temporary directory, removed with everything in it when
// the object goes out of scope.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, std::string_view bytes) const;
    // The file's bytes, or nothing when it does not exist.
    [[nodiscard]] std::optional<std::string> read(const std::string& name) const;
    // Names of every entry in the folder, sorted (Listing of its path).
    [[nodiscard]] std::string listing() const;

  private:
    std::filesystem::path path_;
};

struct RunResult {
    int exit_status = -1; // the process's exit status, or -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    std::string console;  // everything it wrote to standard output
    std::string errors;   // everything it wrote to standard error
    long peak_kb = 0;     // its peak resident memory
};

// Where the child's standard output goes.
enum class StandardOutput {
    pipe,              // a pipe, read whole into RunResult::console
    pipe_closed_early, // a pipe whose reader goes away after the first byte
    full_device,       // /dev/full: every write fails with ENOSPC
    closed,            // no descriptor at all
};

// A user and group to run the child as.
struct RunAs {
    uid_t uid;
    gid_t gid;
};

// What the child's system seems to lack of what writing "Output.TXT" through an unnamed file
// needs, so that the program falls back on a named temporary file. A shim preloaded into the
// child pretends so.
enum class Refuse {
    nothing,
    unnamed_files, // the file system makes no unnamed files (O_TMPFILE)
    proc,          // /proc is not mounted
};

// Whether the file system that holds `folder` makes unnamed files.
bool MakesUnnamedFiles(const std::filesystem::path& folder);

struct RunOptions {
    std::string preload;             // a library to preload, when not empty
    Refuse refuse = Refuse::nothing; // when not nothing, takes the place of `preload`
    std::optional<rlim_t> file_size_limit = std::nullopt; // in bytes, for the child
    std::vector<std::string> arguments;                   // passed to the program
    std::vector<std::string> environment;                 // "NAME=VALUE" settings for the child
    StandardOutput standard_output = StandardOutput::pipe;
    bool one_processor = false;       // keep the child on a single processor
    int most_processors = 0;          // keep the child on at most this many (0: any number)
    std::vector<int> ignored_signals; // signals the child starts with ignored
    std::optional<RunAs> run_as;      // run a copy as this user and group, from root
    // The program's address space, in bytes, when it is limited.
    std::optional<rlim_t> address_space_limit = std::nullopt;
    // A command the program is run under, given the program and its arguments after its own.
    std::vector<std::string> wrapper;
    // Called every millisecond or so while the child runs, with its process id, until it
    // returns true.
    std::function<bool(pid_t)> watch;
};

// Whether the run was asked for every test to run: BATCHPAIR_STRICT_TESTS=1 in the
// environment. A test that would skip for lack of a facility of the machine fails then.
bool StrictTests();

// In a child about to start a program: limits the files it writes to `bytes`, and sends the
// coverage counters of a run cut short nowhere.
void LimitFileSizeInChild(rlim_t bytes);

// In a child about to start a program: keeps it on the `nth` processor this process may use,
// counted round where there are fewer. False if that cannot be read or set.
bool PinToProcessor(int nth);

// Waits for `child` to end and returns its status as waitpid gives it.
int WaitStatus(pid_t child);

// A program built for coverage reports on standard error the counters it could not write as
// it exits (runs that are cut short or run as another user write none), at the start of a
// line or right after the program's last output; those reports are none of the program's
// own. Returns `text` without them, each up to the end of its line.
std::string WithoutCoverageReports(std::string text);

// Runs `program` with `dir` as its current folder, and waits for it.
RunResult run_in(const std::filesystem::path& dir, const std::string& program,
                 const RunOptions& options = {});

} // namespace testsupport

// Skips the current test for the reason `why`, or fails it when the run is strict.
#define SKIP_UNLESS_STRICT(why)                                                                    \
    do {                                                                                           \
        if (testsupport::StrictTests()) {                                                          \
            GTEST_FAIL() << (why) << " (BATCHPAIR_STRICT_TESTS=1 asks for every test to run)";     \
        }                                                                                          \
        GTEST_SKIP() << (why);                                                                     \
    } while (false)
