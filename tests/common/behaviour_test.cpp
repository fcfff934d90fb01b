// What both programs do alike, run as a user or a script runs them: the command line, a
// standard output that fails, the signals, and an "Output.TXT" that is a link, private, not
// the user's to write, or in a folder the user may not write. Every case runs against each
// program, both through an unnamed file and through the named temporary file of a system
// without unnamed files, and checks its exit status, both of its outputs, "Output.TXT" and
// that no temporary file is left.
#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Listing;
using testsupport::Refuse;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::ScratchDir;
using testsupport::StandardOutput;

const std::string kCannotWrite = "\nAbnormal termination. Cannot write Output.TXT";
const std::string kEarlier = "earlier output, to be kept";

struct Program {
    const char* name;
    std::string path;
    std::string input;
    std::string console; // of a complete run
    std::string output;  // of a complete run
    // An input whose console output is long (10^6 trace lines for declsize), and its result.
    std::string (*long_console_input)();
    std::string long_console_output;
};
void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

std::string NewLongConsoleInput() {
    return "ABCBDAB\r\nBDCABA\r\n"; // a complete run prints nothing at all
}
std::string DeclsizeLongConsoleInput() {
    std::string text;
    for (int k = 0; k < 1'000'000; ++k) {
        text += "long a;\n";
    }
    return text;
}

const Program kPrograms[] = {
    {"new", NEW_EXE, "ABCBDAB\r\nBDCABA\r\n", "", "BCBA", NewLongConsoleInput, "BCBA"},
    {"declsize", DECLSIZE_EXE, "long a, double b; int c[3];", "\nAdding 9\nAdding 9\n32", "32",
     DeclsizeLongConsoleInput, "4000000"},
};

// What stands in the folder as "Output.TXT" before the run.
enum class Earlier {
    none,
    plain,            // a file of the user's, mode 644
    private_file,     // mode 600
    link_chain,       // a link to sub/link, which leads on to sub/real (mode 640)
    dangling_link,    // a link to sub/absent, which does not exist yet
    link_to_device,   // a link to /dev/null
    link_loop,        // a link to itself
    hard_link,        // a file that also has the name sub/other
    not_writable,     // mode 444 in a folder that all may write; run as a user who cannot
    read_only_folder, // mode 666 in a folder of mode 555; run as a user who cannot write it
    others_file,      // a file owned by another user and group, replaced by root
};

// How the run ends.
enum class Ends {
    help,           // usage on standard output, status 0
    version,        // name and version on standard output, status 0
    wrong_argument, // the argument and the usage on standard error, status 2
    done,           // a complete run
    console_lost,   // a complete run whose standard output failed with `reason`
    help_lost,      // -h whose standard output failed with `reason`: status 255
    no_input_lost,  // no Input.TXT, and the message failed with `reason`: status 255
    cannot_write,   // the write message after the console of a complete run, status 255
};

struct Case {
    const char* name;
    Earlier earlier;
    std::vector<std::string> arguments;
    StandardOutput standard_output;
    Ends ends;
    std::string reason; // for a lost console: what standard error gives as the cause
    std::optional<rlim_t> file_size_limit = std::nullopt;
};
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"ShortHelp", Earlier::plain, {"-h"}, StandardOutput::pipe, Ends::help, ""},
    {"LongHelp", Earlier::plain, {"--help"}, StandardOutput::pipe, Ends::help, ""},
    {"Version", Earlier::plain, {"--version"}, StandardOutput::pipe, Ends::version, ""},
    {"UnknownArgument", Earlier::plain, {"foo"}, StandardOutput::pipe, Ends::wrong_argument, "foo"},
    {"UnknownOption", Earlier::plain, {"-x"}, StandardOutput::pipe, Ends::wrong_argument, "-x"},
    {"ArgumentAfterHelp",
     Earlier::plain,
     {"--help", "extra"},
     StandardOutput::pipe,
     Ends::wrong_argument,
     "extra"},
    {"EmptyArgument", Earlier::plain, {""}, StandardOutput::pipe, Ends::wrong_argument, ""},
    {"HelpToFullDevice",
     Earlier::plain,
     {"--help"},
     StandardOutput::full_device,
     Ends::help_lost,
     "No space left on device"},
    {"FullDevice",
     Earlier::plain,
     {},
     StandardOutput::full_device,
     Ends::console_lost,
     "No space left on device"},
    {"ClosedStandardOutput",
     Earlier::plain,
     {},
     StandardOutput::closed,
     Ends::console_lost,
     "Bad file descriptor"},
    {"ClosedStandardOutputNewFile",
     Earlier::none,
     {},
     StandardOutput::closed,
     Ends::console_lost,
     "Bad file descriptor"},
    {"PipeClosedEarly",
     Earlier::plain,
     {},
     StandardOutput::pipe_closed_early,
     Ends::console_lost,
     "Broken pipe"},
    {"MessageToFullDevice",
     Earlier::plain,
     {},
     StandardOutput::full_device,
     Ends::no_input_lost,
     "No space left on device"},
    {"FileSizeLimitWithDefaultSignal",
     Earlier::plain,
     {},
     StandardOutput::pipe,
     Ends::cannot_write,
     "",
     1},
    {"NoEarlierOutput", Earlier::none, {}, StandardOutput::pipe, Ends::done, ""},
    {"PrivateOutputStaysPrivate", Earlier::private_file, {}, StandardOutput::pipe, Ends::done, ""},
    {"LinkChainReplacesItsTarget", Earlier::link_chain, {}, StandardOutput::pipe, Ends::done, ""},
    {"DanglingLinkCreatesItsTarget",
     Earlier::dangling_link,
     {},
     StandardOutput::pipe,
     Ends::done,
     ""},
    {"LinkToDeviceWritesIntoIt", Earlier::link_to_device, {}, StandardOutput::pipe, Ends::done, ""},
    {"LinkLoop", Earlier::link_loop, {}, StandardOutput::pipe, Ends::cannot_write, ""},
    {"HardLinkIsReplacedItsOtherNameKept",
     Earlier::hard_link,
     {},
     StandardOutput::pipe,
     Ends::done,
     ""},
    {"NotWritableByTheUser",
     Earlier::not_writable,
     {},
     StandardOutput::pipe,
     Ends::cannot_write,
     ""},
    {"ReadOnlyFolderKeepsAWritableFile",
     Earlier::read_only_folder,
     {},
     StandardOutput::pipe,
     Ends::cannot_write,
     ""},
    {"OwnerAndGroupCarriedOver", Earlier::others_file, {}, StandardOutput::pipe, Ends::done, ""},
};

fs::perms ModeOf(const fs::path& file) {
    return fs::status(file).permissions();
}

std::optional<testsupport::RunAs> FindNobody() {
    const passwd* const entry = getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) {
        return std::nullopt;
    }
    return testsupport::RunAs{entry->pw_uid, entry->pw_gid};
}

// Whether a named temporary file stands in `folder`.
bool HoldsTemporaryFile(const fs::path& folder) {
    return std::any_of(
        fs::directory_iterator(folder), fs::directory_iterator(),
        [](const fs::directory_entry& entry) { return entry.path().extension() == ".tmp"; });
}

// Whether the process `child` has the file for its result open: a descriptor that leads to a
// file in `folder` (its full path, ending with a slash) other than "Input.TXT". An unnamed
// file shows there as "#<number> (deleted)".
bool HoldsOutputOpen(pid_t child, const std::string& folder) {
    std::error_code error;
    fs::directory_iterator entry("/proc/" + std::to_string(child) + "/fd", error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code gone; // the descriptor was closed meanwhile
        const std::string file = fs::read_symlink(entry->path(), gone).string();
        if (!gone && file.starts_with(folder) && file != folder + "Input.TXT") {
            return true;
        }
    }
    return false;
}

std::string FolderPrefix(const fs::path& folder) {
    return fs::canonical(folder).string() + "/";
}

// The name a test takes for a way of writing "Output.TXT": none for the unnamed file.
std::string WayName(Refuse refuse) {
    switch (refuse) {
    case Refuse::nothing:
        return "";
    case Refuse::unnamed_files:
        return "_NamedTemporary";
    case Refuse::proc:
        return "_NamedTemporaryWithoutProc";
    }
    return "";
}

class Behaviour : public testing::TestWithParam<std::tuple<Program, Case, Refuse>> {};

TEST_P(Behaviour, StatusMessagesOutputAndNoTemporaryFile) {
    const auto& [program, c, refuse] = GetParam();
    ScratchDir dir;
    const fs::path& here = dir.path();
    RunOptions options;
    options.refuse = refuse;
    options.arguments = c.arguments;
    options.standard_output = c.standard_output;
    options.file_size_limit = c.file_size_limit;

    const bool long_console = c.standard_output == StandardOutput::pipe_closed_early;
    const std::string input = long_console ? program.long_console_input() : program.input;
    if (c.ends != Ends::no_input_lost) {
        dir.write("Input.TXT", input);
    }

    // Where the result lands, and what the listing of the folder (and of sub/) must be.
    fs::path result = here / "Output.TXT";
    std::string sub_listing;
    fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                     fs::perms::others_read;
    const auto umask_now = ::umask(0);
    ::umask(umask_now);
    switch (c.earlier) {
    case Earlier::none:
        mode = static_cast<fs::perms>(0666 & ~umask_now);
        break;
    case Earlier::plain:
        dir.write("Output.TXT", kEarlier);
        fs::permissions(result, mode);
        break;
    case Earlier::private_file:
        dir.write("Output.TXT", kEarlier);
        mode = fs::perms::owner_read | fs::perms::owner_write;
        fs::permissions(result, mode);
        break;
    case Earlier::link_chain:
        fs::create_directory(here / "sub");
        dir.write("sub/real", kEarlier);
        mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
        fs::permissions(here / "sub/real", mode);
        fs::create_symlink("real", here / "sub/link");
        fs::create_symlink("sub/link", result);
        result = here / "sub/real";
        sub_listing = "link\nreal\n";
        break;
    case Earlier::dangling_link:
        fs::create_directory(here / "sub");
        fs::create_symlink("sub/absent", result);
        result = here / "sub/absent";
        mode = static_cast<fs::perms>(0666 & ~umask_now);
        sub_listing = "absent\n";
        break;
    case Earlier::link_to_device:
        fs::create_symlink("/dev/null", result);
        break;
    case Earlier::link_loop:
        fs::create_symlink("Output.TXT", result);
        break;
    case Earlier::hard_link:
        dir.write("Output.TXT", kEarlier);
        fs::permissions(result, mode);
        fs::create_directory(here / "sub");
        fs::create_hard_link(result, here / "sub/other");
        sub_listing = "other\n";
        break;
    case Earlier::not_writable:
    case Earlier::read_only_folder:
    case Earlier::others_file: {
        dir.write("Output.TXT", kEarlier);
        mode = c.earlier == Earlier::read_only_folder
                   ? static_cast<fs::perms>(0666)
                   : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        fs::permissions(result, mode);
        const auto nobody = FindNobody();
        if (geteuid() == 0 && !nobody) {
            SKIP_UNLESS_STRICT("no user 'nobody' to run as");
        }
        if (c.earlier == Earlier::others_file) {
            if (geteuid() != 0) {
                SKIP_UNLESS_STRICT("only the superuser may give a file to another user");
            }
            ASSERT_EQ(chown(result.c_str(), nobody->uid, nobody->gid), 0);
            break;
        }
        if (c.earlier == Earlier::read_only_folder) {
            // Anyone may write the file itself, but no one may add a name beside it.
            fs::permissions(here, static_cast<fs::perms>(0555));
        } else if (geteuid() == 0) {
            // The folder lets anyone replace the file; only the check of the file itself
            // stops the run.
            fs::permissions(here, fs::perms::all);
        }
        if (geteuid() == 0) {
            options.run_as = nobody;
        }
        break;
    }
    }
    struct stat before {};
    lstat(result.c_str(), &before);

    const RunResult run = testsupport::run_in(here, program.path, options);

    const std::string name = program.name;
    const std::string lost = name + ": standard output: " + c.reason + "\n";
    const bool prints = !program.console.empty();
    bool output_written = false;
    switch (c.ends) {
    case Ends::help:
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_TRUE(run.console.starts_with("Usage: " + name + " [")) << run.console;
        EXPECT_NE(run.console.find(name + " [-h | --help | --version]\n"), std::string::npos)
            << run.console;
        EXPECT_TRUE(run.console.ends_with("See man " + name + ".\n")) << run.console;
        EXPECT_EQ(run.errors, "");
        // The text fits a terminal of 80 columns.
        {
            std::istringstream lines(run.console);
            for (std::string line; std::getline(lines, line);) {
                EXPECT_LE(line.size(), 80U) << line;
            }
        }
        break;
    case Ends::version:
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.console, name + " " + PROJECT_VERSION_TEXT + "\n");
        EXPECT_EQ(run.errors, "");
        break;
    case Ends::wrong_argument:
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.console, "");
        EXPECT_TRUE(run.errors.starts_with(name + ": unexpected argument '" + c.reason +
                                           "'\nUsage: " + name + " "))
            << run.errors;
        EXPECT_TRUE(run.errors.ends_with("See man " + name + ".\n")) << run.errors;
        break;
    case Ends::help_lost:
    case Ends::no_input_lost:
        EXPECT_EQ(run.exit_status, 255);
        EXPECT_EQ(run.errors, lost);
        break;
    case Ends::done:
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.console, program.console);
        EXPECT_EQ(run.errors, "");
        output_written = true;
        break;
    case Ends::console_lost:
        // A program that had nothing to print lost nothing.
        EXPECT_EQ(run.exit_status, prints ? 1 : 0);
        EXPECT_EQ(run.errors, prints ? lost : "");
        output_written = true;
        break;
    case Ends::cannot_write:
        EXPECT_EQ(run.exit_status, 255);
        EXPECT_EQ(run.console, program.console + kCannotWrite);
        EXPECT_EQ(run.errors, "");
        break;
    }
    EXPECT_EQ(run.signal, 0);

    // "Output.TXT": the new result where it belongs, or the earlier file as it was.
    std::ifstream in(result, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    struct stat after {};
    lstat(result.c_str(), &after);
    if (c.earlier == Earlier::link_to_device) {
        EXPECT_TRUE(fs::is_character_file(fs::path("/dev/null")));
    } else if (c.earlier == Earlier::link_loop) {
        EXPECT_TRUE(fs::is_symlink(result));
    } else if (output_written) {
        EXPECT_EQ(content, long_console ? program.long_console_output : program.output);
        EXPECT_EQ(ModeOf(result), mode);
        if (c.earlier != Earlier::none && c.earlier != Earlier::dangling_link) {
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
        }
    } else if (c.earlier == Earlier::none) {
        EXPECT_FALSE(fs::exists(result));
    } else {
        EXPECT_EQ(content, kEarlier);
        EXPECT_EQ(ModeOf(result), mode);
        EXPECT_EQ(after.st_ino, before.st_ino) << "the earlier file was replaced";
    }
    if (c.earlier == Earlier::hard_link) {
        // "Output.TXT" is a new file; the old one lives on under its other name.
        EXPECT_EQ(dir.read("sub/other"), kEarlier);
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(Listing(here / "sub"), sub_listing) << "a temporary file was left behind";
    }
    if (c.earlier == Earlier::link_chain || c.earlier == Earlier::dangling_link) {
        EXPECT_TRUE(fs::is_symlink(here / "Output.TXT"));
        EXPECT_TRUE(fs::is_symlink(here / "sub/link") || c.earlier == Earlier::dangling_link);
        EXPECT_EQ(Listing(here / "sub"), sub_listing) << "a temporary file was left behind";
    }
    const bool output_stands = c.earlier != Earlier::none || output_written;
    EXPECT_EQ(Listing(here), std::string(c.ends == Ends::no_input_lost ? "" : "Input.TXT\n") +
                                 (output_stands ? "Output.TXT\n" : "") +
                                 (sub_listing.empty() ? "" : "sub\n"))
        << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Programs, Behaviour,
                         testing::Combine(testing::ValuesIn(kPrograms), testing::ValuesIn(kCases),
                                          testing::Values(Refuse::nothing, Refuse::unnamed_files)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name + WayName(std::get<2>(info.param));
                         });

// ----- A run ended while it holds the file for its result: new's search of two long lines.

std::string RandomLine(std::size_t length, std::uint32_t seed) {
    std::string line(length, ' ');
    for (char& c : line) {
        seed = seed * 1'664'525U + 1'013'904'223U;
        c = "ACGT"[seed >> 30];
    }
    return line;
}

std::string LongInput() {
    return RandomLine(300'000, 1) + "\r\n" + RandomLine(300'000, 2) + "\r\n";
}

// Skips the test unless the scratch folders' file system makes unnamed files.
#define SKIP_UNLESS_UNNAMED_FILES(folder)                                                          \
    do {                                                                                           \
        if (!testsupport::MakesUnnamedFiles(folder)) {                                             \
            SKIP_UNLESS_STRICT("the scratch folders' file system makes no unnamed files");         \
        }                                                                                          \
    } while (false)

// SIGINT, SIGTERM and SIGHUP, caught: the run removes the named temporary file where it has
// one, and has nothing to remove where its result's file has no name yet.
class Interrupted : public testing::TestWithParam<std::tuple<int, Refuse>> {};

TEST_P(Interrupted, LeavesNoTemporaryFileAndEndsByTheSignal) {
    const auto [signal_number, refuse] = GetParam();
    ScratchDir dir;
    if (refuse == Refuse::nothing) {
        SKIP_UNLESS_UNNAMED_FILES(dir.path());
    }
    dir.write("Input.TXT", LongInput());
    dir.write("Output.TXT", kEarlier);
    RunOptions options;
    options.refuse = refuse;
    // On one processor the search takes long enough to be caught in the middle.
    options.one_processor = true;
    const std::string folder = FolderPrefix(dir.path());
    bool signalled = false;
    bool named = false;
    options.watch = [&](pid_t child) {
        named = HoldsTemporaryFile(dir.path());
        if (refuse == Refuse::nothing ? HoldsOutputOpen(child, folder) : named) {
            kill(child, signal_number);
            signalled = true;
        }
        return signalled;
    };
    const RunResult run = testsupport::run_in(dir.path(), NEW_EXE, options);
    ASSERT_TRUE(signalled) << "the run ended before it held its result's file, status "
                           << run.exit_status;
    EXPECT_EQ(named, refuse != Refuse::nothing)
        << "the file for the result is named as it should not be, or the other way round";
    EXPECT_EQ(run.signal, signal_number);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(dir.read("Output.TXT"), kEarlier);
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n") << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Combine(testing::Values(SIGINT, SIGTERM, SIGHUP),
                                          testing::Values(Refuse::nothing, Refuse::unnamed_files,
                                                          Refuse::proc)),
                         [](const auto& info) {
                             return std::string("new_") + sigabbrev_np(std::get<0>(info.param)) +
                                    WayName(std::get<1>(info.param));
                         });

// A signal the run was started with ignored (as nohup starts its command) stays ignored.
TEST(Interrupted, new_SignalIgnoredFromTheStartLetsTheRunComplete) {
    ScratchDir dir;
    dir.write("Input.TXT", RandomLine(60'000, 1) + "\r\n" + RandomLine(60'000, 2) + "\r\n");
    dir.write("Output.TXT", kEarlier);
    RunOptions options;
    options.one_processor = true;
    options.ignored_signals = {SIGHUP};
    const std::string folder = FolderPrefix(dir.path());
    bool signalled = false;
    options.watch = [&](pid_t child) {
        if (HoldsOutputOpen(child, folder)) {
            kill(child, SIGHUP);
            signalled = true;
        }
        return signalled;
    };
    const RunResult run = testsupport::run_in(dir.path(), NEW_EXE, options);
    EXPECT_TRUE(signalled) << "the run ended before it held its result's file";
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(dir.read("Output.TXT"), kEarlier);
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n");
}

// "Output.TXT" changed under the run while the search runs, so that the new content cannot be
// put in place: the run says so, and whatever name the new content was given is gone.
enum class Meanwhile {
    output_becomes_a_folder, // the rename over it fails
    its_folder_removed,      // "Output.TXT" leads into a folder that goes: no name can be made
};

class ChangedMeanwhile : public testing::TestWithParam<std::tuple<Meanwhile, Refuse>> {};

TEST_P(ChangedMeanwhile, NewContentCannotBePutInPlaceAndTheRunFailsCleanly) {
    const auto [meanwhile, refuse] = GetParam();
    ScratchDir dir;
    const fs::path& here = dir.path();
    dir.write("Input.TXT", LongInput());
    if (meanwhile == Meanwhile::its_folder_removed) {
        fs::create_directory(here / "sub");
        dir.write("sub/real", kEarlier);
        fs::create_symlink("sub/real", here / "Output.TXT");
    } else {
        dir.write("Output.TXT", kEarlier);
    }
    RunOptions options;
    options.refuse = refuse;
    options.one_processor = true;
    const std::string folder = FolderPrefix(here);
    bool changed = false;
    options.watch = [&](pid_t child) {
        if (HoldsOutputOpen(child, folder)) {
            if (meanwhile == Meanwhile::its_folder_removed) {
                fs::remove_all(here / "sub");
            } else {
                fs::remove(here / "Output.TXT");
                fs::create_directory(here / "Output.TXT");
            }
            changed = true;
        }
        return changed;
    };
    const RunResult run = testsupport::run_in(here, NEW_EXE, options);
    ASSERT_TRUE(changed) << "the run ended before it held its result's file";
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.console, kCannotWrite);
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n") << "a temporary file was left behind";
    if (meanwhile == Meanwhile::output_becomes_a_folder) {
        EXPECT_EQ(Listing(here / "Output.TXT"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ChangedMeanwhile,
                         testing::Combine(testing::Values(Meanwhile::output_becomes_a_folder,
                                                          Meanwhile::its_folder_removed),
                                          testing::Values(Refuse::nothing, Refuse::unnamed_files)),
                         [](const auto& info) {
                             const Refuse refuse = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param) ==
                                                        Meanwhile::its_folder_removed
                                                    ? "new_ItsFolderRemoved"
                                                    : "new_OutputBecomesAFolder") +
                                    (refuse == Refuse::nothing ? "" : WayName(refuse));
                         });

// SIGKILL, and SIGUSR1, which the program leaves to its default action, end it with no chance
// to clean up. At whatever moment of a run they come, the folder holds nothing but
// "Input.TXT" and "Output.TXT", and "Output.TXT" is the earlier file or the whole new one.
TEST(Killed, new_AtAnyMomentLeavesNoOtherFile) {
    using Clock = std::chrono::steady_clock;
    ScratchDir dir;
    SKIP_UNLESS_UNNAMED_FILES(dir.path());
    dir.write("Input.TXT", LongInput());
    RunOptions options;
    options.one_processor = true;
    // A whole run first, for the result and for how long a run lasts.
    const auto began = Clock::now();
    ASSERT_EQ(testsupport::run_in(dir.path(), NEW_EXE, options).exit_status, 0);
    const std::chrono::duration<double> whole = Clock::now() - began;
    const std::optional<std::string> result = dir.read("Output.TXT");
    ASSERT_TRUE(result.has_value());

    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> within(0, 1);
    constexpr int kKills = 8;
    int killed = 0;
    for (int k = 0; k < kKills; ++k) {
        // One moment in each eighth of the run, so that the kills reach all of it.
        const auto moment = whole * ((k + within(random)) / kKills);
        const int signal_number = k % 2 == 0 ? SIGKILL : SIGUSR1;
        SCOPED_TRACE(std::string(sigabbrev_np(signal_number)) + " after " +
                     std::to_string(moment.count()) + " s of a run of " +
                     std::to_string(whole.count()) + " s");
        dir.write("Output.TXT", kEarlier);
        std::optional<Clock::time_point> started;
        options.watch = [&](pid_t child) {
            const auto now = Clock::now();
            started = started.value_or(now);
            if (now - *started < moment) {
                return false;
            }
            kill(child, signal_number);
            return true;
        };
        const RunResult run = testsupport::run_in(dir.path(), NEW_EXE, options);
        EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n") << "a file was left behind";
        const std::optional<std::string> output = dir.read("Output.TXT");
        if (run.signal == signal_number) {
            ++killed;
            EXPECT_TRUE(output == kEarlier || output == result) << "a partial Output.TXT";
        } else {
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(output, result);
        }
    }
    EXPECT_GT(killed, 0) << "every run ended before it was killed";
}

// ----- What reaches the disk, and in which order: the new content, then the name that puts
// it in place, then the folder that holds that name.

std::optional<fs::path> FindOnPath(const std::string& command) {
    const char* const path = std::getenv("PATH");
    std::string folders = path == nullptr ? "/usr/bin:/bin" : path;
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', at), folders.size());
        const fs::path candidate = fs::path(folders.substr(at, end - at)) / command;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        at = end + 1;
    }
    return std::nullopt;
}

// A way of writing "Output.TXT", and the calls it must make.
struct WayOfWriting {
    const char* name;
    Refuse refuse;
    bool earlier; // whether an "Output.TXT" stands before the run
    // Each call as "fsync <file>", "link <from> <to>" or "rename <from> <to>", with names
    // relative to the folder, "(unnamed)" for a file with no name, and X for the number in
    // the temporary file's name.
    std::string events;
};
void PrintTo(const WayOfWriting& way, std::ostream* out) {
    *out << way.name;
}

const std::string kThroughNamedFile =
    "fsync Output.TXT.X.tmp\nrename Output.TXT.X.tmp Output.TXT\nfsync .\n";
const WayOfWriting kWaysOfWriting[] = {
    // The new content's file is named beside "Output.TXT" and renamed over it at once.
    {"UnnamedFileReplacing", Refuse::nothing, true,
     "fsync (unnamed)\nlink (unnamed) Output.TXT.X.tmp\nrename Output.TXT.X.tmp Output.TXT\n"
     "fsync .\n"},
    // With no "Output.TXT" yet, the link alone puts it in place.
    {"UnnamedFileCreating", Refuse::nothing, false,
     "fsync (unnamed)\nlink (unnamed) Output.TXT\nfsync .\n"},
    {"NamedFileReplacing", Refuse::unnamed_files, true, kThroughNamedFile},
    {"NamedFileCreating", Refuse::unnamed_files, false, kThroughNamedFile},
    {"NamedFileWithoutProc", Refuse::proc, true, kThroughNamedFile},
};

class Durability : public testing::TestWithParam<std::tuple<Program, WayOfWriting>> {};

TEST_P(Durability, ContentSyncedThenPutInPlaceThenItsFolderSynced) {
    const auto& [program, way] = GetParam();
    const auto strace = FindOnPath("strace");
    if (!strace) {
        SKIP_UNLESS_STRICT("strace is not installed");
    }
    ScratchDir dir;
    ScratchDir trace_dir;
    if (way.refuse == Refuse::nothing) {
        SKIP_UNLESS_UNNAMED_FILES(dir.path());
    }
    dir.write("Input.TXT", program.input);
    if (way.earlier) {
        dir.write("Output.TXT", kEarlier);
    }
    const fs::path trace = trace_dir.path() / "trace";
    RunOptions options;
    options.refuse = way.refuse;
    // The leak checker of a sanitized build cannot work under a tracer; the shim comes before
    // the sanitizer's runtime.
    options.environment = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    options.wrapper = {strace->string(),
                       "-f",
                       "-qq",
                       "-y",
                       "-o",
                       trace.string(),
                       "-e",
                       "trace=/^(f(data)?sync|rename(at2?)?|linkat)$"};
    const RunResult run = testsupport::run_in(dir.path(), program.path, options);
    const std::string calls = trace_dir.read("trace").value_or("");
    // Tracing needs ptrace, which a container may forbid.
    if (calls.empty() && run.errors.find("ptrace") != std::string::npos) {
        SKIP_UNLESS_STRICT("strace cannot trace here: " + run.errors);
    }
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.console, program.console);
    EXPECT_EQ(dir.read("Output.TXT"), program.output);
    EXPECT_EQ(dir.listing(), "Input.TXT\nOutput.TXT\n");

    // (strace -y shows a descriptor's file in <>; an unnamed file as "#<number>", with
    // "(deleted)" after the <>, and a link is made from its descriptor's entry in /proc.)
    const std::string folder = fs::canonical(dir.path()).string();
    auto name_of = [&](std::string file) {
        if (file == folder) {
            return std::string(".");
        }
        if (file.starts_with("/proc/self/fd/")) {
            return std::string("(unnamed)");
        }
        if (file.starts_with('/')) {
            file = fs::path(file).lexically_relative(folder).string();
        }
        if (file.starts_with('#')) {
            return std::string("(unnamed)");
        }
        if (file.ends_with(".tmp")) {
            const std::size_t dot = file.rfind('.', file.size() - 5);
            file = file.substr(0, dot) + ".X.tmp";
        }
        return file;
    };
    auto quoted = [](const std::string& line, std::size_t& at) {
        const std::size_t open = line.find('"', at);
        const std::size_t close = line.find('"', open + 1);
        at = close + 1;
        return open == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
    };
    std::istringstream lines(calls);
    std::string events;
    for (std::string line; std::getline(lines, line);) {
        if (!line.ends_with("= 0")) {
            continue;
        }
        if (line.find("sync(") != std::string::npos) {
            const std::size_t open = line.find('<');
            events += "fsync " + name_of(line.substr(open + 1, line.find('>') - open - 1)) + "\n";
        } else {
            std::size_t at = 0;
            const std::string from = quoted(line, at);
            events += (line.find("rename") != std::string::npos ? "rename " : "link ") +
                      name_of(from) + " " + name_of(quoted(line, at)) + "\n";
        }
    }
    EXPECT_EQ(events, way.events) << calls;
}

INSTANTIATE_TEST_SUITE_P(Programs, Durability,
                         testing::Combine(testing::ValuesIn(kPrograms),
                                          testing::ValuesIn(kWaysOfWriting)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
