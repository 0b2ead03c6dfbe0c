// What this machine can hold: its memory, and the room on the file system under a path.
#pragma once
#include <cstdint>

// The machine's physical memory in bytes, or 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

// The bytes an unprivileged writer may still use on the file system holding path, and that
// file system's size. 1, or 0 when the system cannot say (the outputs are then 0).
int FileSystemRoom(const char* path, uint64_t* freeBytes, uint64_t* totalBytes);
