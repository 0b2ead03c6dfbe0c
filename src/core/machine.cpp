// Memory and disk room, as the system reports them.
#include "core/machine.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_bytes.h"

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageBytes <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes);
}

namespace {

// A cgroup file or list is a line or a few hundred: anything longer is no file of the kernel's.
constexpr size_t MostCgroupFileBytes = 64u << 10;

std::string FileText(const char* path) {
  std::vector<uint8_t> bytes;
  if (ReadFileFirstBytes(path, MostCgroupFileBytes, &bytes) != 1) return std::string();
  return std::string(bytes.begin(), bytes.end());
}

// Whether a comma-separated list of controllers names the memory controller.
bool NamesMemoryController(const std::string& controllers) {
  return ("," + controllers + ",").find(",memory,") != std::string::npos;
}

// The lowest limit a limit file sets in the folder of a cgroup and the folders above it, up to
// the mount's root: a parent's limit holds for its children too.
uint64_t LowestLimitUpFrom(const std::string& mount, std::string cgroup, const char* fileName) {
  uint64_t lowest = 0;
  while (true) {
    while (cgroup.size() > 1 && cgroup.back() == '/') cgroup.pop_back();
    std::string folder = cgroup.empty() || cgroup == "/" ? mount : mount + cgroup;
    uint64_t limit = CgroupMemoryLimitOfFile((folder + "/" + fileName).c_str());
    lowest = MemoryWithinLimit(lowest, limit);
    size_t slash = cgroup.rfind('/');
    if (cgroup.empty() || cgroup == "/" || slash == std::string::npos) return lowest;
    cgroup.resize(slash == 0 ? 1 : slash);
  }
}

}  // namespace

uint64_t CgroupMemoryLimitOfFile(const char* path) {
  std::string text = FileText(path);
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // "max" and anything else that is not a figure set no limit.
  if (digits == 0 || digits > 20 || (digits < text.size() && text[digits] != '\n')) return 0;
  errno = 0;
  unsigned long long limit = strtoull(text.c_str(), nullptr, 10);
  return errno == 0 ? static_cast<uint64_t>(limit) : 0;
}

uint64_t CgroupMemoryLimitBytes(const char* cgroupList, const char* cgroupRoot) {
  std::string list = FileText(cgroupList);
  const std::string root = cgroupRoot;
  uint64_t lowest = 0;
  // Each line is "id:controllers:path"; cgroup v2's is "0::path".
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    size_t first = line.find(':');
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/') continue;
    uint64_t limit = 0;
    if (id == "0" && controllers.empty()) {
      limit = LowestLimitUpFrom(root, path, "memory.max");
    } else if (NamesMemoryController(controllers)) {
      limit = LowestLimitUpFrom(root + "/memory", path, "memory.limit_in_bytes");
    }
    lowest = MemoryWithinLimit(lowest, limit);
  }
  return lowest;
}

uint64_t MemoryWithinLimit(uint64_t physicalBytes, uint64_t limitBytes) {
  if (physicalBytes == 0) return limitBytes;
  if (limitBytes == 0) return physicalBytes;
  return physicalBytes < limitBytes ? physicalBytes : limitBytes;
}

uint64_t ProcessMemoryLimitBytes(const char* cgroupList, const char* cgroupRoot) {
  return MemoryWithinLimit(PhysicalMemoryBytes(), CgroupMemoryLimitBytes(cgroupList, cgroupRoot));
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
