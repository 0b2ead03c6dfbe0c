// Memory and disk room, as the system reports them.
#include "core/machine.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes);
}

int FileSystemRoom(const char* path, uint64_t* freeBytes, uint64_t* totalBytes) {
  *freeBytes = *totalBytes = 0;
  struct statvfs room;
  if (statvfs(path, &room) != 0) return 0;
  const uint64_t unit = room.f_frsize ? room.f_frsize : room.f_bsize;
  *freeBytes = static_cast<uint64_t>(room.f_bavail) * unit;
  *totalBytes = static_cast<uint64_t>(room.f_blocks) * unit;
  return 1;
}

uint64_t ProcessMemoryBytes(const char* field) {
  FILE* status = fopen("/proc/self/status", "r");
  if (!status) return 0;
  const size_t fieldLength = strlen(field);
  char line[256];
  uint64_t kib = 0;
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, field, fieldLength) != 0) continue;
    kib = strtoull(line + fieldLength, nullptr, 10);
    break;
  }
  fclose(status);
  return kib << 10;
}

int RestartPeakMemory() {
  int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return 0;
  bool restarted = write(fd, "5", 1) == 1;
  close(fd);
  return restarted;
}
