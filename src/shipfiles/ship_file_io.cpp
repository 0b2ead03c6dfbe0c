// Ship file plumbing: safe names, whole-file writes, gzip in memory.
#include "shipfiles/ship_file_io.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"

// Two dots in a row are refused anywhere in the name, so "a..b" fails as well as "..".
int IsShipFileName(const char* name, size_t maxLength) {
  if (!IsSafeFileName(name, maxLength)) return 0;
  return strstr(name, "..") == nullptr;
}

// --- Writing a file whole ------------------------------------------------------------------

namespace {

// Cuts at the last '/': "saves/x.hvb" gives "saves". A bare name and a file directly under the
// root ("/x") both give an empty string, which EnsureFolderOf takes as nothing to make.
std::string FolderOf(const char* path) {
  const char* slash = strrchr(path, '/');
  if (!slash) return std::string();
  return std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

int EnsureFolderOf(const char* path) {
  std::string folder = FolderOf(path);
  if (folder.empty()) return 1;
  struct stat info;
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return 1;
    // stat succeeded here, so errno must be set by hand for the caller.
    errno = ENOTDIR;
    return 0;
  }
  if (MakeDirectory(folder.c_str()) == 0) return 1;
  // Another thread or process may create the folder between the first stat and MakeDirectory, so a
  // second look decides. That stat can overwrite errno, hence the saved copy.
  int error = errno;
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 1;
  errno = error;
  return 0;
}

int WriteFileWhole(const char* path, const uint8_t* data, size_t length) {
  return WriteFileWholeAs(path, data, length, -1, -1);
}

int WriteFileWholeAs(const char* path, const uint8_t* data, size_t length, int newFileMode, int64_t newFileGroup) {
  if (!EnsureFolderOf(path)) {
    // Logging may change errno, which the caller reads for the reason.
    int error = errno;
    LogErrorFormat("Could not save %s: its folder is missing and cannot be made", path);
    errno = error;
    return 0;
  }
  return ReplaceFileWholeAs(path, data, length, newFileMode, newFileGroup);
}

// --- gzip in memory ------------------------------------------------------------------------

int GzipBytes(const uint8_t* data, size_t length, std::vector<uint8_t>* out) {
  z_stream stream;
  // Zeroed allocator fields make zlib use its own default allocation functions.
  memset(&stream, 0, sizeof stream);
  // Window bits 15 + 16: a gzip wrapper, as gzopen writes and reads.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return 0;
  // deflate runs only once, so the buffer must hold the worst case up front.
  out->resize(deflateBound(&stream, static_cast<uLong>(length)) + 32);
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out->data();
  stream.avail_out = static_cast<uInt>(out->size());
  int result = deflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  deflateEnd(&stream);
  // Only Z_STREAM_END means the gzip trailer was written; otherwise out is emptied so no cut
  // stream is left in it.
  if (result != Z_STREAM_END) {
    out->clear();
    return 0;
  }
  out->resize(produced);
  return 1;
}
