#include "ship/catalogue_text.h"

#include <cstring>

#include "core/file_bytes.h"
#include "core/log.h"

int ReadCatalogueFile(const char* path, std::vector<uint8_t>* bytes) {
  int read = ReadFileBytes(path, CatalogueTextMaxBytes - 1, bytes);
  if (read == 2) {
    LogInfoString("File is too large to be read:", path);
    bytes->clear();
    return 0;
  }
  return read;
}

int SplitCategoryWord(const char* word, char* fields, int slots, size_t nameSize) {
  int found = 0;
  const char* start = word;
  while (found < slots) {
    const char* end = strchr(start, '|');
    size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
    if (length >= nameSize) return -1;
    char* field = fields + static_cast<size_t>(found) * nameSize;
    memcpy(field, start, length);
    field[length] = 0;
    ++found;
    if (!end) break;
    start = end + 1;
  }
  return found;
}
