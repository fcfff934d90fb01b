// A program whose "Output.TXT" does not fit on the disk: a small file system of its own,
// filled up before the run, first its data blocks and then its file slots. The run must end
// with the write message and status 255, keep the earlier "Output.TXT" byte for byte and
// leave no temporary file; once room is made, the same run must succeed. Each case runs
// through an unnamed file and through the named temporary file of a system without them.
//
// The file system is mounted in a mount namespace private to the test process, so nothing
// outside the test sees it and it goes away with the process.
#include "program_run.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using testsupport::Refuse;
using testsupport::run_in;
using testsupport::ScratchDir;

constexpr const char* kEarlier = "earlier output, to be kept";
constexpr const char* kCannotWrite = "\nAbnormal termination. Cannot write Output.TXT";

// A private mount namespace for this process: as root, or else as root of a user namespace
// of its own. False when the system allows neither.
bool EnterOwnMountNamespace(std::string& why) {
    static int entered = -1;
    if (entered >= 0) {
        return entered == 1;
    }
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    bool ok = unshare(CLONE_NEWNS) == 0;
    if (!ok && unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        auto put = [](const char* file, const std::string& text) {
            std::ofstream out(file);
            out << text;
            return static_cast<bool>(out.flush());
        };
        ok = put("/proc/self/setgroups", "deny") &&
             put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
             put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // Mounts made from here on must not reach the rest of the system.
    ok = ok && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!ok) {
        why = std::strerror(errno);
    }
    entered = ok ? 1 : 0;
    return ok;
}

void Put(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.flush()) << "cannot set up " << file;
}

std::string Get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry of `dir` except the ones that fill the disk.
std::string ListingWithoutFillers(const fs::path& dir) {
    std::istringstream names(testsupport::Listing(dir));
    std::string kept;
    for (std::string name; std::getline(names, name);) {
        if (!name.starts_with("filler")) {
            kept += name + '\n';
        }
    }
    return kept;
}

enum class Fill { data_blocks, file_slots };

struct DiskCase {
    const char* name;
    Fill fill;
    std::string program;
    std::string input;
    std::string console; // of the run with room: the failed run prints this and the message
    std::string output;
};
void PrintTo(const DiskCase& c, std::ostream* out) {
    *out << c.name;
}

class FullDisk : public testing::TestWithParam<std::tuple<DiskCase, Refuse>> {
  protected:
    void SetUp() override {
        std::string why;
        if (!EnterOwnMountNamespace(why)) {
            SKIP_UNLESS_STRICT("no mount namespace of our own here (" + why + ")");
        }
        disk_ = scratch_.path() / "disk";
        fs::create_directory(disk_);
        if (mount("tmpfs", disk_.c_str(), "tmpfs", 0, "size=1m,nr_inodes=64") != 0) {
            SKIP_UNLESS_STRICT("cannot mount a small file system (" +
                               std::string(std::strerror(errno)) + ")");
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) {
            umount2(disk_.c_str(), MNT_DETACH);
        }
    }

    // Takes every data block, or every file slot, that is left.
    void FillUp(Fill fill) const {
        if (fill == Fill::data_blocks) {
            std::ofstream filler(disk_ / "filler", std::ios::binary);
            const std::string block(4096, 'f');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
                   filler.flush()) {
            }
        } else {
            for (int k = 0; std::ofstream(disk_ / ("filler" + std::to_string(k))); ++k) {
            }
        }
    }

    ScratchDir scratch_;
    fs::path disk_;
    bool mounted_ = false;
};

TEST_P(FullDisk, WriteFailsCleanlyAndSucceedsOnceThereIsRoom) {
    const auto& [c, refuse] = GetParam();
    testsupport::RunOptions options;
    options.refuse = refuse;
    Put(disk_ / "Input.TXT", c.input);
    Put(disk_ / "Output.TXT", kEarlier);
    FillUp(c.fill);

    const auto failed = run_in(disk_, c.program, options);
    EXPECT_EQ(failed.signal, 0);
    EXPECT_EQ(failed.exit_status, 255);
    EXPECT_EQ(failed.console, c.console + kCannotWrite);
    EXPECT_EQ(Get(disk_ / "Output.TXT"), kEarlier);
    EXPECT_EQ(ListingWithoutFillers(disk_), "Input.TXT\nOutput.TXT\n")
        << "a temporary file was left behind";

    // The disk, not anything else, was what stopped it.
    for (const auto& entry : fs::directory_iterator(disk_)) {
        if (entry.path().filename().string().starts_with("filler")) {
            fs::remove(entry.path());
        }
    }
    const auto done = run_in(disk_, c.program, options);
    EXPECT_EQ(done.exit_status, 0);
    EXPECT_EQ(done.console, c.console);
    EXPECT_EQ(Get(disk_ / "Output.TXT"), c.output);
    EXPECT_EQ(ListingWithoutFillers(disk_), "Input.TXT\nOutput.TXT\n");
}

const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz0123";
const std::string kLongLine(100'000, 'k');
const std::string kDeclarations = "long a, double b; int c[3];";

INSTANTIATE_TEST_SUITE_P(
    Programs, FullDisk,
    testing::Combine(
        testing::Values(
            // A short result stays in the stream's buffer until it is flushed or closed.
            DiskCase{"NewShortResultNoDataBlocks", Fill::data_blocks, NEW_EXE,
                     kAlphabet + "\r\n" + kAlphabet + "\r\n", "", kAlphabet},
            DiskCase{"NewLongResultNoDataBlocks", Fill::data_blocks, NEW_EXE,
                     kLongLine + "\r\n" + kLongLine + "\r\n", "", kLongLine},
            DiskCase{"NewNoFileSlotLeft", Fill::file_slots, NEW_EXE,
                     kAlphabet + "\r\n" + kAlphabet + "\r\n", "", kAlphabet},
            // The trace and the total are printed before the write is tried.
            DiskCase{"DeclsizeNoDataBlocks", Fill::data_blocks, DECLSIZE_EXE, kDeclarations,
                     "\nAdding 9\nAdding 9\n32", "32"},
            DiskCase{"DeclsizeNoFileSlotLeft", Fill::file_slots, DECLSIZE_EXE, kDeclarations,
                     "\nAdding 9\nAdding 9\n32", "32"}),
        testing::Values(Refuse::nothing, Refuse::unnamed_files)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Refuse::nothing ? "" : "NamedTemporary");
    });

} // namespace
