#include "ship/catalogue_text.h"

#include <cstring>

#include "core/file_bytes.h"

int ReadCatalogueFile(const char* path, std::vector<uint8_t>* bytes) {
  // A file over the cap is refused by the opener, with a line that names it.
  return ReadFileBytes(path, CatalogueTextMaxBytes - 1, bytes) == 1 ? 1 : 0;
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
