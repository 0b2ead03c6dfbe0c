// Whole-file reads for the openers: plain files with stdio, gz (or plain) files with zlib.
#include "core/file_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

int ReadFileBytes(const char* path, size_t maxBytes, std::vector<uint8_t>* out) {
  out->clear();
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  constexpr size_t Step = 64 * 1024;
  int result = 1;
  while (true) {
    size_t have = out->size();
    if (have >= maxBytes) {
      // One byte more tells a file of exactly maxBytes from a longer one.
      if (fgetc(file) != EOF) result = 2;
      break;
    }
    size_t want = std::min(Step, maxBytes - have);
    out->resize(have + want);
    size_t got = fread(out->data() + have, 1, want, file);
    out->resize(have + got);
    if (got < want) {
      if (ferror(file)) result = 0;
      break;
    }
  }
  fclose(file);
  if (result == 0) out->clear();
  return result;
}

int ReadGzFile(const char* path, size_t maxBytes, std::vector<uint8_t>* out) {
  out->clear();
  gzFile file = gzopen(path, "rb");
  if (!file) return 0;
  gzbuffer(file, 1 << 20);
  size_t step = 1 << 20;
  int result = 1;
  while (true) {
    size_t have = out->size();
    if (have >= maxBytes) {
      // Anything past the cap is not read: the file is treated as cut there.
      uint8_t probe;
      if (gzread(file, &probe, 1) > 0) result = 2;
      break;
    }
    size_t want = std::min(step, maxBytes - have);
    out->resize(have + want);
    int got = gzread(file, out->data() + have, static_cast<unsigned>(want));
    if (got < 0) {
      out->resize(have);
      result = 2;
      break;
    }
    out->resize(have + static_cast<size_t>(got));
    if (static_cast<size_t>(got) < want) {
      int errnum = Z_OK;
      gzerror(file, &errnum);
      // A stream that ends inside its compressed data is damage, not a clean end.
      if (errnum != Z_OK && errnum != Z_STREAM_END) result = 2;
      break;
    }
  }
  gzclose(file);
  return result;
}
