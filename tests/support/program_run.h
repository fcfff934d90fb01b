// Test support: run one of the built programs the way a user does, in a scratch folder of its
// own, and look at what it left behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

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
    // Names of every entry in the folder, sorted.
    [[nodiscard]] std::string listing() const;

  private:
    std::filesystem::path path_;
};

struct RunResult {
    int exit_status = -1; // the process's exit status, or -1 when it did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    std::string console;  // everything it wrote to standard output
};

struct RunOptions {
    std::string preload;         // a library to preload, when not empty
    std::string preload_setting; // "NAME=VALUE" passed to the child's environment, if any
    long file_size_limit = -1;   // a file-size limit in bytes for the child, when not negative
};

// Runs `program` with no arguments and `dir` as its current folder, and waits for it.
RunResult run_in(const std::filesystem::path& dir, const std::string& program,
                 const RunOptions& options = {});

} // namespace testsupport
