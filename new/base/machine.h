// What the machine gives the process: the processors it may use (those of its affinity mask,
// but no more than the CPU quota its control group sets, as container runtimes set them:
// quota / period rounded up, as well-made runtimes count them), and the memory it has. Read
// once: a few small files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lcs {

// The processors the process may use (at least 1).
unsigned AvailableProcessors();

// The CPU quota, in processors, of a process whose /proc/self/cgroup reads `membership`, with
// the control group file systems mounted under `root` (/sys/fs/cgroup): the smallest
// quota / period of its group and of those above it, from cgroup v2's cpu.max or v1's
// cpu.cfs_quota_us and cpu.cfs_period_us; nothing where no group sets one.
std::optional<double> CpuQuota(std::string_view membership, const std::string& root);

// `affinity` processors, no more than `quota` allows (rounded up), at least 1.
unsigned ProcessorsWithin(unsigned affinity, std::optional<double> quota);

// The machine's memory in bytes (0 where it does not say).
std::size_t PhysicalMemory();

} // namespace lcs
