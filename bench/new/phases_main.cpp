// How long each pass of new's search takes on the two lines of a file: the band's tries, the
// forward pass over whole rows, and the walk that assembles the result, and the walk's share
// of the search. A thread reads the search's progress every 100 microseconds and times each
// start it sees, so a pass shorter than that may go unseen.
//
//   new_phases FILE [THREADS] [MEMORY_BYTES]
#include "base/progress.h"
#include "search/find_key.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Start {
    lcs::SearchProgress::Phase phase;
    Clock::time_point at;
};

const char* NameOf(lcs::SearchProgress::Phase phase) {
    switch (phase) {
    case lcs::SearchProgress::Phase::band_pass:
        return "band try";
    case lcs::SearchProgress::Phase::forward_pass:
        return "forward pass";
    case lcs::SearchProgress::Phase::assembling:
        return "walk";
    }
    return "?";
}

std::string Line(std::ifstream& in) {
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: new_phases FILE [THREADS] [MEMORY_BYTES]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string S1 = Line(in);
    const std::string S2 = Line(in);
    if (!in && S2.empty()) {
        std::fprintf(stderr, "new_phases: cannot read two lines from %s\n", argv[1]);
        return 1;
    }
    lcs::SearchProgress progress;
    lcs::SearchOptions options;
    options.progress = &progress;
    options.threads = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 0;
    options.memory = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;

    std::vector<Start> starts;
    std::atomic<bool> finished{false};
    const Clock::time_point begin = Clock::now();
    std::jthread watch([&] {
        std::uint32_t seen = 0;
        while (!finished.load(std::memory_order_acquire)) {
            lcs::SearchProgress::Figures figures;
            if (progress.Read(figures) && figures.start != seen) {
                seen = figures.start;
                starts.push_back({figures.phase, Clock::now()});
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::string Key;
    const lcs::Outcome outcome = lcs::FindKey(S1, S2, Key, options);
    const Clock::time_point end = Clock::now();
    finished.store(true, std::memory_order_release);
    watch.join();
    if (outcome != lcs::Outcome::ok) {
        std::fprintf(stderr, "new_phases: the search failed\n");
        return 1;
    }
    double walk = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const Clock::time_point until = k + 1 < starts.size() ? starts[k + 1].at : end;
        const double seconds = std::chrono::duration<double>(until - starts[k].at).count();
        std::printf("%-12s %9.3f s\n", NameOf(starts[k].phase), seconds);
        if (starts[k].phase == lcs::SearchProgress::Phase::assembling) {
            walk += seconds;
        }
    }
    const double all = std::chrono::duration<double>(end - begin).count();
    std::printf("search       %9.3f s, the walk %.1f%% of it, Key %zu bytes\n", all,
                100 * walk / all, Key.size());
    return 0;
}
