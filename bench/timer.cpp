// Times whole commands side by side, with nothing in the timed interval but the command's own
// process: a fork, an exec in the given folder, and the wait for it, on a monotonic clock;
// the peak resident memory is the child's, as wait4 reports it.
//
//   bench_timer DIR RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...
//
// Each command runs once in DIR to warm up, then RUNS times, the commands taking turns round
// after round, their output thrown away. The wall seconds of run after run of command k are
// appended to DIR/k.wall and its peak kilobytes to DIR/k.kb (the report's scripts take medians
// and paired ratios of those); standard output gets, for each command, its median wall time and
// peak, and its median ratio to the first command in the same round. Exits 2 on a wrong call,
// 1 when a command cannot be started or does not exit with status 0.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
    double seconds = 0;
    long peak_kb = 0;
};

double Now() {
    timespec at{};
    clock_gettime(CLOCK_MONOTONIC, &at);
    return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) * 1e-9;
}

// One run of `argv` in `dir`, or false if it could not be started or did not succeed.
bool RunOnce(const std::string& dir, const std::vector<char*>& argv, Run& run) {
    const double start = Now();
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0 ||
            chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t waited = 0;
    do {
        waited = wait4(child, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    run.seconds = Now() - start;
    run.peak_kb = usage.ru_maxrss;
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

int Usage() {
    std::fputs("usage: bench_timer DIR RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    if (args.size() < 4) {
        return Usage();
    }
    const std::string dir = args[1];
    char* end = nullptr;
    const long runs = std::strtol(args[2], &end, 10);
    if (*end != '\0' || runs < 1) {
        return Usage();
    }
    std::vector<std::vector<char*>> commands(1);
    for (char* arg : args.subspan(3)) {
        if (std::string_view(arg) == "--") {
            commands.emplace_back();
        } else {
            commands.back().push_back(arg);
        }
    }
    // A program named by a relative path is found from here, not from DIR.
    std::vector<std::string> programs;
    programs.reserve(commands.size());
    for (std::vector<char*>& command : commands) {
        if (command.empty()) {
            return Usage();
        }
        if (std::strchr(command[0], '/') != nullptr && command[0][0] != '/') {
            char* const absolute = realpath(command[0], nullptr);
            if (absolute == nullptr) {
                std::fprintf(stderr, "bench_timer: no program %s\n", command[0]);
                return 1;
            }
            programs.emplace_back(absolute);
            std::free(absolute); // NOLINT(cppcoreguidelines-no-malloc): realpath's own
            command[0] = programs.back().data();
        }
        command.push_back(nullptr);
    }
    std::vector<std::vector<Run>> times(commands.size());
    for (long round = -1; round < runs; ++round) { // round -1 warms up
        for (std::size_t k = 0; k < commands.size(); ++k) {
            Run run;
            if (!RunOnce(dir, commands[k], run)) {
                std::fprintf(stderr, "bench_timer: %s failed\n", commands[k][0]);
                return 1;
            }
            if (round >= 0) {
                times[k].push_back(run);
            }
        }
    }
    for (std::size_t k = 0; k < commands.size(); ++k) {
        std::ofstream wall(dir + "/" + std::to_string(k) + ".wall", std::ios::app);
        std::ofstream kb(dir + "/" + std::to_string(k) + ".kb", std::ios::app);
        std::vector<double> seconds;
        std::vector<double> peaks;
        std::vector<double> ratios;
        for (std::size_t r = 0; r < times[k].size(); ++r) {
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.6f", times[k][r].seconds);
            wall << figure << '\n';
            kb << times[k][r].peak_kb << '\n';
            seconds.push_back(times[k][r].seconds);
            peaks.push_back(static_cast<double>(times[k][r].peak_kb));
            ratios.push_back(times[k][r].seconds / times[0][r].seconds);
        }
        if (!wall || !kb) {
            std::fprintf(stderr, "bench_timer: cannot write the times to %s\n", dir.c_str());
            return 1;
        }
        std::printf("%zu %s: median %.6f s, peak %.1f MB, %.4f of command 0 (paired)\n", k,
                    commands[k][0], Median(seconds), Median(peaks) / 1024, Median(ratios));
    }
    return 0;
}
