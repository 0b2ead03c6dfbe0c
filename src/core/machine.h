// What this machine can hold: its memory, and the room on the file system under a path.
#pragma once
#include <cstdint>

// The machine's physical memory in bytes, or 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

// The memory limit one cgroup file sets (cgroup v2's memory.max, v1's memory.limit_in_bytes),
// in bytes; 0 when the file is missing or unreadable or sets none ("max").
uint64_t CgroupMemoryLimitOfFile(const char* path);
// The lowest memory limit set on the cgroups a process is in and on every cgroup above them:
// cgroupList is the process's list of cgroups (/proc/self/cgroup) and cgroupRoot where the
// cgroup file systems are mounted (/sys/fs/cgroup, v1 controllers in folders of their names).
// 0 when no limit is set or none can be read.
uint64_t CgroupMemoryLimitBytes(const char* cgroupList, const char* cgroupRoot);
// The smaller of the machine's memory and a limit on it, either 0 when unknown or unset.
uint64_t MemoryWithinLimit(uint64_t physicalBytes, uint64_t limitBytes);
// The memory this process may have: physical memory, or its cgroups' limit when that is lower
// (the cgroup files as CgroupMemoryLimitBytes reads them). 0 when the system says neither.
constexpr const char* SystemCgroupList = "/proc/self/cgroup";
constexpr const char* SystemCgroupRoot = "/sys/fs/cgroup";
uint64_t ProcessMemoryLimitBytes(const char* cgroupList = SystemCgroupList, const char* cgroupRoot = SystemCgroupRoot);

// The bytes an unprivileged writer may still use on the file system holding path, and that
// file system's size. 1, or 0 when the system cannot say (the outputs are then 0).
int FileSystemRoom(const char* path, uint64_t* freeBytes, uint64_t* totalBytes);

// A figure of this process's memory from /proc/self/status ("VmRSS:" resident now, "VmHWM:"
// the peak resident), in bytes; 0 when it can't be read.
uint64_t ProcessMemoryBytes(const char* field);
// Starts the peak resident figure afresh from the present one: 1, or 0 when the kernel refuses.
int RestartPeakMemory();
