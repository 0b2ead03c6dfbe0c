// Memory and disk room, as the system reports them.
#include "core/machine.h"

#include <sys/statvfs.h>
#include <unistd.h>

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
