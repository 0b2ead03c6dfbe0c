// Ship file plumbing: safe names, whole-file writes, gzip in memory.
#include "shipfiles/ship_file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"

std::atomic<long> FileWriteFailsAfterBytes{-1};
std::atomic<bool> FileSyncFails{false};

int IsShipFileName(const char* name, size_t maxLength) {
  if (!IsSafeFileName(name, maxLength)) return 0;
  return strstr(name, "..") == nullptr;
}

// --- Writing a file whole ------------------------------------------------------------------

namespace {

std::string FolderOf(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash) return std::string();
  return std::string(path, static_cast<size_t>(slash - path));
}

// fsync, or the failure the test hook asks for.
int SyncWrittenFile(int fd) {
  if (FileSyncFails.load()) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

bool EndsWith(const std::string& text, const char* tail) {
  size_t length = strlen(tail);
  return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

// "<ship file name>.hvb.damaged.<n>" (one or two digits) loses its ".<n>".
std::string WithoutCopyNumber(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || name.size() - dot - 1 < 1 || name.size() - dot - 1 > 2) return name;
  for (size_t i = dot + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return name;
  std::string stem = name.substr(0, dot);
  return EndsWith(stem, ".hvb.damaged") ? stem : name;
}

// The name WriteFileWhole gives a temporary file of a ship save in this folder.
bool IsLeftoverSaveName(const std::string& entry) {
  constexpr size_t UniqueChars = 6;  // what mkstemp puts in place of its XXXXXX
  if (entry.size() < 2 + UniqueChars + 1 || entry[0] != '.') return false;
  size_t dot = entry.size() - UniqueChars - 1;
  if (entry[dot] != '.') return false;
  for (size_t i = dot + 1; i < entry.size(); ++i) {
    char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  std::string base = entry.substr(1, dot - 1);
  if (!IsShipFileName(base.c_str(), 255)) return false;
  base = WithoutCopyNumber(base);
  return EndsWith(base, ".hvb") || EndsWith(base, ".hvr") || EndsWith(base, ".hvt") ||
         EndsWith(base, ".hvb.damaged");
}

void SyncFolder(const std::string& folder) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);  // best effort: the rename is already done
  close(fd);
}

}  // namespace

int WriteAllAt(int fd, const uint8_t* data, size_t length, off_t offset) {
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

int EnsureFolderOf(const char* path) {
  std::string folder = FolderOf(path);
  if (folder.empty()) return 1;
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 1;
    errno = ENOTDIR;
    return 0;
  }
  if (MakeDirectory(folder.c_str()) == 0) return 1;
  int error = errno;
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 1;
  errno = error;
  return 0;
}

int WriteFileWhole(const char* path, const uint8_t* data, size_t length) {
  if (!EnsureFolderOf(path)) {
    int error = errno;
    LogErrorFormat("Could not save %s: its folder is missing and cannot be made", path);
    errno = error;
    return 0;
  }
  std::string folder = FolderOf(path);
  const char* base = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
  // A leading '.' keeps the temporary file out of every ship listing.
  std::string temporary = (folder.empty() ? std::string() : folder + "/") + "." + base + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    int error = errno;
    LogErrorFormat("Could not save %s: %s", path, strerror(error));
    errno = error;
    return 0;
  }
  fchmod(fd, 0664);
  int ok = WriteAllAt(fd, data, length, -1) && SyncWrittenFile(fd) == 0;
  int savedErrno = errno;
  if (close(fd) != 0 && ok) {
    ok = 0;
    savedErrno = errno;
  }
  if (ok && rename(temporary.c_str(), path) != 0) {
    ok = 0;
    savedErrno = errno;
  }
  if (!ok) {
    unlink(temporary.c_str());
    LogErrorFormat("Could not save %s: %s", path, strerror(savedErrno));
    errno = savedErrno;
    return 0;
  }
  SyncFolder(folder);
  return 1;
}

int RemoveLeftoverSaveFiles(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  std::vector<std::string> leftovers;
  while (dirent* entry = readdir(dir)) {
    if (IsLeftoverSaveName(entry->d_name)) leftovers.push_back(std::string(folder) + "/" + entry->d_name);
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

// --- gzip in memory ------------------------------------------------------------------------

int GzipBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
  z_stream stream;
  memset(&stream, 0, sizeof stream);
  // Window bits 15 + 16: a gzip wrapper, as gzopen writes and reads.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return 0;
  out->resize(deflateBound(&stream, static_cast<uLong>(length)) + 32);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out->data();
  stream.avail_out = static_cast<uInt>(out->size());
  int result = deflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) {
    out->clear();
    return 0;
  }
  out->resize(produced);
  return 1;
}
