// The one opener for files the game reads, and whole-file reads through it: plain files with
// read(), gz (or plain) files with zlib's inflate, keeping every byte inflated before damage.
#include "core/file_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/machine.h"

FileRefusal CheckReadableFile(const struct stat& info, uint64_t capBytes) {
  if (S_ISFIFO(info.st_mode)) return FileIsFifo;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FileIsDevice;
  if (S_ISDIR(info.st_mode)) return FileIsFolder;
  if (!S_ISREG(info.st_mode)) return FileIsNotRegular;
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > capBytes) return FileOverCap;
  return FileAccepted;
}

const char* DescribeFileRefusal(FileRefusal refusal, uint64_t capBytes, char* buffer, size_t size) {
  switch (refusal) {
    case FileAccepted: snprintf(buffer, size, "it is a readable file"); break;
    case FileIsFifo: snprintf(buffer, size, "it is a FIFO, not a regular file"); break;
    case FileIsDevice: snprintf(buffer, size, "it is a device, not a regular file"); break;
    case FileIsFolder: snprintf(buffer, size, "it is a folder, not a regular file"); break;
    case FileIsNotRegular: snprintf(buffer, size, "it is not a regular file"); break;
    case FileOverCap:
      snprintf(buffer, size, "it is larger than %llu bytes", static_cast<unsigned long long>(capBytes));
      break;
  }
  return buffer;
}

namespace {

FileRefusal Refuse(const char* path, FileRefusal refusal, uint64_t capBytes, FileReadFailure* failure) {
  char why[96];
  LogWarningFormat("File %s refused: %s", path, DescribeFileRefusal(refusal, capBytes, why, sizeof why));
  if (failure) snprintf(failure->reason, sizeof failure->reason, "%s", why);
  return refusal;
}

// Notes the system's reason for a failed stat, open or read of a path that is there.
void NoteSystemError(FileReadFailure* failure, int error) {
  if (failure) snprintf(failure->reason, sizeof failure->reason, "%s", strerror(error));
}

// After a stat that failed: only a path that names nothing at all is missing. A link to
// nothing, or a path the system will not look into, is there.
void NoteFailedStat(const char* path, FileReadFailure* failure) {
  const int error = errno;
  if (!failure) return;
  struct stat link;
  if (error == ENOENT && lstat(path, &link) == 0) {
    snprintf(failure->reason, sizeof failure->reason, "it is a link to a file that is not there");
    return;
  }
  failure->missing = error == ENOENT || error == ENOTDIR;
  NoteSystemError(failure, error);
}

// Reads up to want bytes at data; fewer only at the end of the file. -1 on a read error.
ssize_t ReadUpTo(int fd, uint8_t* data, size_t want) {
  size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, data + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Appends at most limit - out->size() bytes of the file to out. 1 at the end of the file, 2
// when bytes remain past the limit, 0 on a read error.
int ReadBounded(int fd, size_t limit, std::vector<uint8_t>* out) {
  constexpr size_t Step = 64 * 1024;
  while (out->size() < limit) {
    size_t have = out->size();
    size_t want = std::min(Step, limit - have);
    out->resize(have + want);
    ssize_t got = ReadUpTo(fd, out->data() + have, want);
    out->resize(have + (got > 0 ? static_cast<size_t>(got) : 0));
    if (got < 0) return 0;
    if (static_cast<size_t>(got) < want) return 1;
  }
  // One byte more tells a file of exactly the limit from a longer one.
  uint8_t probe;
  ssize_t more = ReadUpTo(fd, &probe, 1);
  if (more < 0) return 0;
  return more > 0 ? 2 : 1;
}

}  // namespace

int OpenReadableFile(const char* path, uint64_t capBytes, uint64_t* size, FileRefusal* refusal,
                     FileReadFailure* failure) {
  FileRefusal local;
  if (!refusal) refusal = &local;
  *refusal = FileAccepted;
  *size = 0;
  // The path is checked before the open as well, so a device is never opened at all.
  struct stat info;
  if (stat(path, &info) != 0) {
    NoteFailedStat(path, failure);
    return -1;
  }
  if ((*refusal = CheckReadableFile(info, capBytes)) != FileAccepted) {
    Refuse(path, *refusal, capBytes, failure);
    return -1;
  }
  // Non-blocking: should the path have become a FIFO since, the open still returns at once.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    NoteSystemError(failure, errno);
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    NoteSystemError(failure, errno);
    close(fd);
    return -1;
  }
  if ((*refusal = CheckReadableFile(info, capBytes)) != FileAccepted) {
    Refuse(path, *refusal, capBytes, failure);
    close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

int ReadFileBytes(const char* path, size_t maxBytes, std::vector<uint8_t>* out, FileReadFailure* failure) {
  out->clear();
  uint64_t size = 0;
  FileRefusal refusal;
  int fd = OpenReadableFile(path, maxBytes, &size, &refusal, failure);
  if (fd < 0) return refusal == FileOverCap ? 2 : 0;
  out->reserve(static_cast<size_t>(size));
  errno = 0;
  int result = ReadBounded(fd, maxBytes, out);
  const int error = errno;
  close(fd);
  if (result == 0) NoteSystemError(failure, error);
  // A file that grew past the cap since it was checked is refused all the same.
  if (result == 2) Refuse(path, FileOverCap, maxBytes, failure);
  if (result != 1) out->clear();
  return result;
}

uint64_t MachineFileCapBytes() {
  const uint64_t addressable = SIZE_MAX / 8;
  const uint64_t memory = PhysicalMemoryBytes();
  if (memory == 0) return addressable;
  return std::min(addressable, memory / 8);
}

int ReadFileFirstBytes(const char* path, size_t maxBytes, std::vector<uint8_t>* out) {
  out->clear();
  uint64_t size = 0;
  // Only the front part is read, so the file's size is no reason to refuse it.
  int fd = OpenReadableFile(path, UINT64_MAX, &size);
  if (fd < 0) return 0;
  out->reserve(static_cast<size_t>(std::min<uint64_t>(size, maxBytes)));
  int result = ReadBounded(fd, maxBytes, out);
  close(fd);
  if (result == 0) out->clear();
  return result;
}

uint64_t GzFileCapBytes(size_t maxBytes) {
  // Room for the worst expansion of incompressible data and for a header's name and comment.
  return static_cast<uint64_t>(maxBytes) + maxBytes / 256 + (1u << 20);
}

namespace {

constexpr size_t GzInputStep = 256 * 1024;
constexpr size_t GzOutputStep = 1 << 20;

// The compressed bytes of an open file, read a step at a time.
struct GzInput {
  int fd;
  std::vector<uint8_t> buffer;
  size_t start;  // first byte not yet consumed
  size_t end;    // one past the last byte read
  bool atEnd;    // the file has no more bytes
  bool failed;   // a read failed
};

size_t InputLeft(const GzInput& input) { return input.end - input.start; }

// Tops the buffer up so that at least want bytes are unconsumed, or the file has ended.
void FillInput(GzInput* input, size_t want) {
  if (InputLeft(*input) >= want || input->atEnd || input->failed) return;
  std::copy(input->buffer.begin() + static_cast<std::ptrdiff_t>(input->start),
            input->buffer.begin() + static_cast<std::ptrdiff_t>(input->end), input->buffer.begin());
  input->end -= input->start;
  input->start = 0;
  while (input->end < want && !input->atEnd) {
    ssize_t got = ReadUpTo(input->fd, input->buffer.data() + input->end, input->buffer.size() - input->end);
    if (got < 0) {
      input->failed = true;
      return;
    }
    if (static_cast<size_t>(got) < input->buffer.size() - input->end) input->atEnd = true;
    input->end += static_cast<size_t>(got);
  }
}

bool StartsGzipMember(const GzInput& input) {
  return InputLeft(input) >= 2 && input.buffer[input.start] == 0x1f && input.buffer[input.start + 1] == 0x8b;
}

// A file without the gzip mark is read as it stands, as zlib's own file reader does.
int CopyPlainFile(GzInput* input, size_t maxBytes, std::vector<uint8_t>* out) {
  size_t first = std::min(InputLeft(*input), maxBytes);
  out->assign(input->buffer.begin() + static_cast<std::ptrdiff_t>(input->start),
              input->buffer.begin() + static_cast<std::ptrdiff_t>(input->start + first));
  if (first < InputLeft(*input)) return 2;
  if (input->atEnd) return 1;
  // Bytes the file held before a read failed are kept, as for a damaged stream.
  return ReadBounded(input->fd, maxBytes, out) == 1 ? 1 : 2;
}

// Inflates every gzip member of the file into out. Whatever inflate wrote before it found
// damage stays in out, so a reader gets every whole record before a flipped bit, and a stream
// whose only fault is its checksum or length gives every byte.
int InflateMembers(GzInput* input, size_t maxBytes, std::vector<uint8_t>* out, GzReadEnd* end) {
  z_stream stream = {};
  // Window bits 15 + 16: a gzip wrapper, as the ship file writer and gzopen write.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return 0;
  int result = 1;
  uint8_t probe;
  while (true) {
    FillInput(input, 1);
    if (input->failed) {
      result = 2;
      break;
    }
    stream.next_in = input->buffer.data() + input->start;
    stream.avail_in = static_cast<uInt>(InputLeft(*input));
    // Past the cap one more byte is asked for only to learn whether the data goes on.
    const size_t have = out->size();
    const bool full = have >= maxBytes;
    const size_t room = full ? 1 : std::min(GzOutputStep, maxBytes - have);
    if (!full) out->resize(have + room);
    stream.next_out = full ? &probe : out->data() + have;
    stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = room - stream.avail_out;
    if (!full) out->resize(have + produced);
    input->start = input->end - stream.avail_in;
    if (full && produced > 0) {
      result = 2;
      break;
    }
    if (status == Z_STREAM_END) {
      // Another member may follow; anything else after a member is ignored, as gzread does.
      FillInput(input, 2);
      if (!StartsGzipMember(*input)) break;
      inflateReset(&stream);
      continue;
    }
    if (status == Z_BUF_ERROR && InputLeft(*input) == 0 && input->atEnd) {
      result = 2;  // the file ends inside the stream
      break;
    }
    if (status != Z_OK && status != Z_BUF_ERROR) {
      result = 2;  // damaged data, or a wrong checksum or length after all of it
      // Deflate data has no marks of its own: a wrong bit may inflate to wrong bytes for a
      // long way before the stream or its checksum shows it.
      if (status == Z_DATA_ERROR || status == Z_NEED_DICT) *end = GzDataMayBeWrong;
      break;
    }
  }
  inflateEnd(&stream);
  return result;
}

}  // namespace

int ReadGzFile(const char* path, size_t maxBytes, std::vector<uint8_t>* out, GzReadEnd* end) {
  GzReadEnd local = GzReadToEnd;
  if (!end) end = &local;
  *end = GzReadToEnd;
  out->clear();
  uint64_t size = 0;
  GzInput input = {};
  input.fd = OpenReadableFile(path, GzFileCapBytes(maxBytes), &size);
  if (input.fd < 0) return 0;
  input.buffer.resize(GzInputStep);
  FillInput(&input, 2);
  int result = 0;
  if (!input.failed) {
    result = StartsGzipMember(input) ? InflateMembers(&input, maxBytes, out, end) : CopyPlainFile(&input, maxBytes, out);
  }
  close(input.fd);
  if (result == 0) out->clear();
  if (result == 2 && *end == GzReadToEnd) *end = GzEndsAtDamage;
  if (result != 2) *end = GzReadToEnd;
  return result;
}
