// What this machine can hold: its memory, and the room on the file system under a path.
#pragma once
#include <cstdint>

// The machine's physical memory in bytes, or 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

// The bytes an unprivileged writer may still use on the file system holding path, and that
// file system's size. 1, or 0 when the system cannot say (the outputs are then 0).
int FileSystemRoom(const char* path, uint64_t* freeBytes, uint64_t* totalBytes);

// A figure of this process's memory from /proc/self/status ("VmRSS:" resident now, "VmHWM:"
// the peak resident), in bytes; 0 when it can't be read.
uint64_t ProcessMemoryBytes(const char* field);
// Starts the peak resident figure afresh from the present one: 1, or 0 when the kernel refuses.
int RestartPeakMemory();
