// Whole-file writes through a marked temporary file, and the removal of what stopped ones left.
#include "core/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"

std::atomic<long> FileWriteFailsAfterBytes{-1};
std::atomic<bool> FileSyncFails{false};
std::atomic<bool> FileWriteHangs{false};

namespace {

constexpr int MaxLinkHops = 40;  // as the kernel allows when it follows links itself
constexpr size_t MaxMarkedBaseChars = 255;

// "<folder>/" of a path, or empty for a name in the working folder.
std::string FolderPartOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string EntryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// fsync, or the failure the test hook asks for.
int SyncWrittenFile(int fd) {
  if (FileSyncFails.load()) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

void SyncFolder(const std::string& folderPart) {
  int fd = open(folderPart.empty() ? "." : folderPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // best effort: the rename is already done
  close(fd);
}

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

constexpr int MaxUniqueNameTries = 100;
constexpr mode_t PermissionBits = 0777;  // what a save keeps of a mode: never set-id bits

// Puts letters and digits in place of the XXXXXX at the end of a pattern.
void FillUniqueChars(std::string* pattern) {
  static const char Alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint8_t random[TemporaryUniqueChars];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No random bytes yet (early boot): the clock and the process still differ between tries.
    static std::atomic<uint64_t> count{0};
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 20) ^ (++count * 0x9E3779B97F4A7C15ull);
    for (uint8_t& r : random) {
      r = static_cast<uint8_t>(mix);
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      r ^= static_cast<uint8_t>(mix >> 56);
    }
  }
  const size_t start = pattern->size() - TemporaryUniqueChars;
  for (size_t i = 0; i < TemporaryUniqueChars; ++i) (*pattern)[start + i] = Alphabet[random[i] % (sizeof Alphabet - 1)];
}

// The base name inside a temporary entry's name: "Default.hvb" of ".Default.hvb.saving-a1B2c3".
// False when the entry does not have the form TemporaryPatternFor gives.
bool TemporaryBaseOf(const char* entry, std::string* base) {
  const size_t length = strlen(entry);
  const size_t markLength = strlen(TemporaryFileMark);
  if (length < 1 + 1 + markLength + TemporaryUniqueChars || entry[0] != '.') return false;
  const size_t unique = length - TemporaryUniqueChars;
  for (size_t i = unique; i < length; ++i)
    if (!IsLetterOrDigit(entry[i])) return false;
  const size_t mark = unique - markLength;
  if (strncmp(entry + mark, TemporaryFileMark, markLength) != 0) return false;
  base->assign(entry + 1, mark - 1);
  return IsSafeFileName(base->c_str(), MaxMarkedBaseChars);
}

}  // namespace

int MakeTemporaryFile(std::string* pattern, mode_t mode) {
  for (int attempt = 0; attempt < MaxUniqueNameTries; ++attempt) {
    FillUniqueChars(pattern);
    int fd = open(pattern->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int MakeTemporaryFolder(std::string* pattern, mode_t mode) {
  for (int attempt = 0; attempt < MaxUniqueNameTries; ++attempt) {
    FillUniqueChars(pattern);
    if (mkdir(pattern->c_str(), mode) == 0) return 1;
    if (errno != EEXIST) return 0;
  }
  errno = EEXIST;
  return 0;
}

std::string TemporaryPatternFor(const std::string& path) {
  // The leading '.' keeps the temporary file out of every listing of ships or options.
  return FolderPartOf(path) + "." + EntryOf(path) + TemporaryFileMark + std::string(TemporaryUniqueChars, 'X');
}

bool IsTemporaryFileName(const char* entry) {
  std::string base;
  return TemporaryBaseOf(entry, &base);
}

std::string WriteTargetOf(const char* path) {
  std::string target = path;
  for (int hop = 0; hop <= MaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
    std::vector<char> link(PATH_MAX);
    ssize_t length = readlink(target.c_str(), link.data(), link.size());
    if (length < 0) return std::string();
    if (length == 0 || static_cast<size_t>(length) >= link.size()) {
      errno = ENAMETOOLONG;
      return std::string();
    }
    std::string next(link.data(), static_cast<size_t>(length));
    target = next[0] == '/' ? next : FolderPartOf(target) + next;
  }
  errno = ELOOP;
  return std::string();
}

int WriteAllAt(int fd, const uint8_t* data, size_t length, off_t offset) {
  while (FileWriteHangs.load()) pause();
  size_t done = 0;
  long failAfter = FileWriteFailsAfterBytes.load();
  while (done < length) {
    size_t want = length - done;
    if (failAfter >= 0) {
      if (done >= static_cast<size_t>(failAfter)) {
        errno = ENOSPC;
        return 0;
      }
      want = std::min(want, static_cast<size_t>(failAfter) - done);
    }
    ssize_t wrote = offset < 0 ? write(fd, data + done, want)
                               : pwrite(fd, data + done, want, offset + static_cast<off_t>(done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (wrote == 0) {
      errno = EIO;
      return 0;
    }
    done += static_cast<size_t>(wrote);
  }
  return 1;
}

int SyncFolderOf(const char* path) {
  const std::string target = WriteTargetOf(path);
  if (target.empty()) return 0;
  const std::string folder = FolderPartOf(target);
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  const int synced = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

std::string ReasonOfError(int error) {
  std::string reason = strerror(error);
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' && reason[1] >= 'a' && reason[1] <= 'z')
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

namespace {

// The error line of a save that failed, with errno left telling why for the caller's own line.
int SaveFailed(const char* path, int error) {
  LogErrorFormat("Could not save %s: %s", path, strerror(error));
  errno = error;
  return 0;
}

// Gives the temporary file the mode it must have. A failure matters only when the file is left
// more open than asked (a file system without modes gives every file one mode, and refuses).
int SetTemporaryMode(int fd, mode_t mode) {
  if (fchmod(fd, mode) == 0) return 1;
  const int error = errno;
  struct stat info;
  if (fstat(fd, &info) == 0 && (info.st_mode & PermissionBits & ~mode) == 0) return 1;
  errno = error;
  return 0;
}

// Gives the temporary file the owner and group of the file it replaces, or as much of them as
// this process may give. Never fails the save: where neither can be given, the new file is this
// process's, as every file it makes.
void GiveOwnerAndGroup(int fd, uid_t owner, gid_t group) {
  struct stat made;
  if (fstat(fd, &made) == 0 && made.st_uid == owner && made.st_gid == group) return;
  if (fchown(fd, owner, group) == 0) return;
  if (fchown(fd, static_cast<uid_t>(-1), group) != 0) {}  // the group alone, where it is one of ours
}

}  // namespace

int ReplaceFileWhole(const char* path, const uint8_t* data, size_t length) {
  return ReplaceFileWholeAs(path, data, length, -1);
}

int ReplaceFileWholeAs(const char* path, const uint8_t* data, size_t length, int newFileMode, int64_t newFileGroup) {
  const std::string target = WriteTargetOf(path);
  if (target.empty()) return SaveFailed(path, errno);
  // A link leads the save to a file of the player's; one that leads to anything else (a
  // device, a FIFO, a folder) is left as it is, and so is what it leads to.
  struct stat info;
  if (target != path && lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    LogErrorFormat("Could not save %s: it is a link to %s, which is not a regular file", path, target.c_str());
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return 0;
  }
  // A file that replaces another keeps its mode; a new one gets what the player's umask leaves
  // of 0666, as the standard functions give, unless the caller names its mode. The temporary
  // file is private until it has the mode it is meant to have.
  const bool replacing = stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  const bool modeGiven = replacing || newFileMode >= 0;
  const mode_t mode = replacing ? info.st_mode & PermissionBits : static_cast<mode_t>(newFileMode) & PermissionBits;
  std::string temporary = TemporaryPatternFor(target);
  int fd = MakeTemporaryFile(&temporary, modeGiven ? 0600 : 0666);
  if (fd < 0) return SaveFailed(path, errno);
  // Owner and group first, then the mode the file must have.
  if (replacing) {
    GiveOwnerAndGroup(fd, info.st_uid, info.st_gid);
  } else if (newFileGroup >= 0 && fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(newFileGroup)) != 0) {
    // Not a group of ours: the new file keeps this process's group.
  }
  int ok = (!modeGiven || SetTemporaryMode(fd, mode)) && WriteAllAt(fd, data, length, -1) && SyncWrittenFile(fd) == 0;
  int savedErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = 0;
    savedErrno = errno;
  }
  if (ok && rename(temporary.c_str(), target.c_str()) != 0) {
    ok = 0;
    savedErrno = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    return SaveFailed(path, savedErrno);
  }
  SyncFolder(FolderPartOf(target));
  return 1;
}

int RemoveLeftoverSaveFiles(const char* folder, bool (*writtenHere)(const char* name)) {
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  std::vector<std::string> leftovers;
  while (dirent* entry = readdir(dir)) {
    std::string base;
    if (TemporaryBaseOf(entry->d_name, &base) && writtenHere(base.c_str()))
      leftovers.push_back(std::string(folder) + "/" + entry->d_name);
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& path : leftovers) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (unlink(path.c_str()) != 0) {
      LogErrorFormat("Could not remove %s, left by a save that was stopped: %s", path.c_str(), strerror(errno));
      continue;
    }
    LogWarningFormat("Removed %s, left by a save that was stopped before it finished", path.c_str());
    ++removed;
  }
  return removed;
}
