// Whole-file writes through a marked temporary file, and the removal of what stopped ones left.
#include "core/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

}  // namespace

std::string TemporaryPatternFor(const std::string& path) {
  // The leading '.' keeps the temporary file out of every listing of ships or options.
  return FolderPartOf(path) + "." + EntryOf(path) + TemporaryFileMark + std::string(TemporaryUniqueChars, 'X');
}

bool IsTemporaryFileName(const char* entry) {
  const size_t length = strlen(entry);
  const size_t markLength = strlen(TemporaryFileMark);
  if (length < 1 + 1 + markLength + TemporaryUniqueChars || entry[0] != '.') return false;
  const size_t unique = length - TemporaryUniqueChars;
  for (size_t i = unique; i < length; ++i)
    if (!IsLetterOrDigit(entry[i])) return false;
  const size_t mark = unique - markLength;
  if (strncmp(entry + mark, TemporaryFileMark, markLength) != 0) return false;
  std::string base(entry + 1, mark - 1);
  return IsSafeFileName(base.c_str(), MaxMarkedBaseChars);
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

}  // namespace

int ReplaceFileWhole(const char* path, const uint8_t* data, size_t length) {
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
  std::string temporary = TemporaryPatternFor(target);
  int fd = mkstemp(temporary.data());
  if (fd < 0) return SaveFailed(path, errno);
  fchmod(fd, 0664);
  int ok = WriteAllAt(fd, data, length, -1) && SyncWrittenFile(fd) == 0;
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

int RemoveLeftoverSaveFiles(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  std::vector<std::string> leftovers;
  while (dirent* entry = readdir(dir)) {
    if (IsTemporaryFileName(entry->d_name)) leftovers.push_back(std::string(folder) + "/" + entry->d_name);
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
