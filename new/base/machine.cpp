// Reading the affinity mask, the control groups' CPU quota and the memory.

#include "base/machine.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

namespace lcs {

namespace {

// The first line of a file, or nothing if it cannot be read.
std::optional<std::string> FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    return line;
}

// cgroup v2's cpu.max: "QUOTA PERIOD", or "max PERIOD" for no limit.
std::optional<double> FromCpuMax(const std::string& text) {
    std::istringstream in(text);
    std::string quota;
    double period = 0;
    if (!(in >> quota >> period) || quota == "max" || period <= 0) {
        return std::nullopt;
    }
    try {
        const double processors = std::stod(quota) / period;
        return processors > 0 ? std::optional<double>(processors) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// cgroup v1's quota (-1 for no limit) and period, in microseconds.
std::optional<double> FromCfs(const std::string& quota_text, const std::string& period_text) {
    try {
        const double quota = std::stod(quota_text);
        const double period = std::stod(period_text);
        return quota > 0 && period > 0 ? std::optional<double>(quota / period) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The smaller of two quotas, either of which may be absent.
std::optional<double> Smaller(std::optional<double> a, std::optional<double> b) {
    if (!a) {
        return b;
    }
    return b ? std::optional<double>(std::min(*a, *b)) : a;
}

// The quota of a group at `dir` and of those above it up to `top`, read by `read(dir)`.
template <class Read>
std::optional<double> UpTo(std::string dir, const std::string& top, Read read) {
    std::optional<double> quota;
    for (;;) {
        quota = Smaller(quota, read(dir));
        if (dir.size() <= top.size()) {
            return quota;
        }
        dir.erase(dir.rfind('/'));
    }
}

// The quota of a cgroup v2 group at `path` and those above it: its file system at the root,
// or beside v1's as "unified".
std::optional<double> QuotaOfUnifiedGroup(const std::string& path, const std::string& root) {
    std::optional<double> quota;
    for (const std::string& top : {root, root + "/unified"}) {
        quota = Smaller(quota, UpTo(top + path, top, [](const std::string& dir) {
                            const auto text = FirstLine(dir + "/cpu.max");
                            return text ? FromCpuMax(*text) : std::nullopt;
                        }));
    }
    return quota;
}

// The quota of a cgroup v1 group of the cpu controller at `path` and those above it: the
// controller mounted alone or with cpuacct.
std::optional<double> QuotaOfCpuGroup(const std::string& path, const std::string& root) {
    std::optional<double> quota;
    for (const std::string& top : {root + "/cpu", root + "/cpu,cpuacct"}) {
        quota = Smaller(quota, UpTo(top + path, top, [](const std::string& dir) {
                            const auto quota_text = FirstLine(dir + "/cpu.cfs_quota_us");
                            const auto period_text = FirstLine(dir + "/cpu.cfs_period_us");
                            return quota_text && period_text ? FromCfs(*quota_text, *period_text)
                                                             : std::nullopt;
                        }));
    }
    return quota;
}

// The quota of the group named by one line of the membership, "hierarchy-ID:controllers:path".
std::optional<double> QuotaOfMembership(const std::string& line, const std::string& root) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        return std::nullopt;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path == "/") {
        path.clear();
    }
    if (controllers.empty()) {
        return QuotaOfUnifiedGroup(path, root);
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
        if (name == "cpu") {
            return QuotaOfCpuGroup(path, root);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<double> CpuQuota(std::string_view membership, const std::string& root) {
    std::optional<double> quota;
    std::istringstream lines{std::string(membership)};
    for (std::string line; std::getline(lines, line);) {
        quota = Smaller(quota, QuotaOfMembership(line, root));
    }
    return quota;
}

unsigned ProcessorsWithin(unsigned affinity, std::optional<double> quota) {
    unsigned processors = std::max(1U, affinity);
    if (quota) {
        processors = std::min(processors, static_cast<unsigned>(std::max(1.0, std::ceil(*quota))));
    }
    return processors;
}

unsigned AvailableProcessors() {
    static const unsigned processors = [] {
        unsigned affinity = 0;
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            affinity = static_cast<unsigned>(std::max(0, CPU_COUNT(&allowed)));
        }
        if (affinity == 0) {
            affinity = std::max(1U, std::thread::hardware_concurrency());
        }
        try {
            std::ifstream in("/proc/self/cgroup");
            std::stringstream membership;
            membership << in.rdbuf();
            return ProcessorsWithin(affinity, CpuQuota(membership.str(), "/sys/fs/cgroup"));
        } catch (const std::bad_alloc&) {
            return affinity; // no room to read the quota: the affinity mask alone
        }
    }();
    return processors;
}

std::size_t PhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page)
                                 : 0;
}

} // namespace lcs
