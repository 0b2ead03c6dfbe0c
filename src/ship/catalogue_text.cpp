#include "ship/catalogue_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"

namespace {

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool IsSpace(int c) { return IsBlank(c) || c == '\n'; }

}  // namespace

int OpenCatalogueText(CatalogueText* text, const char* path) {
  text->bytes = nullptr;
  text->length = 0;
  text->position = 0;
  text->line = 1;
  FILE* file = fopen(path, "rb");
  if (!file) return 0;
  size_t capacity = 64 * 1024;
  char* bytes = static_cast<char*>(malloc(capacity + 1));
  size_t length = 0;
  while (bytes) {
    size_t got = fread(bytes + length, 1, capacity - length, file);
    length += got;
    if (length < capacity) break;
    if (capacity >= CatalogueTextMaxBytes) {
      LogInfoString("File is too large to be read:", path);
      free(bytes);
      fclose(file);
      return 0;
    }
    capacity *= 2;
    char* grown = static_cast<char*>(realloc(bytes, capacity + 1));
    if (!grown) free(bytes);
    bytes = grown;
  }
  fclose(file);
  if (!bytes) {
    LogError("Out of memory reading a catalogue file");
    return 0;
  }
  bytes[length] = 0;
  text->bytes = bytes;
  text->length = length;
  return 1;
}

void CloseCatalogueText(CatalogueText* text) {
  free(text->bytes);
  text->bytes = nullptr;
  text->length = 0;
  text->position = 0;
}

bool AtTextEnd(const CatalogueText* text) { return text->position >= text->length; }

int PeekTextChar(const CatalogueText* text) {
  if (AtTextEnd(text)) return -1;
  return static_cast<unsigned char>(text->bytes[text->position]);
}

void SkipTextLine(CatalogueText* text) {
  while (!AtTextEnd(text)) {
    char c = text->bytes[text->position++];
    if (c == '\n') {
      ++text->line;
      return;
    }
  }
}

bool RestOfLineIsBlank(const CatalogueText* text) {
  for (size_t at = text->position; at < text->length; ++at) {
    char c = text->bytes[at];
    if (c == '\n') return true;
    if (!IsBlank(c)) return false;
  }
  return true;
}

void SkipTextSpace(CatalogueText* text) {
  while (!AtTextEnd(text) && IsSpace(text->bytes[text->position])) {
    if (text->bytes[text->position] == '\n') ++text->line;
    ++text->position;
  }
}

int ReadTextInteger(CatalogueText* text, int64_t* value) {
  SkipTextSpace(text);
  size_t at = text->position;
  bool negative = false;
  if (at < text->length && (text->bytes[at] == '-' || text->bytes[at] == '+')) {
    negative = text->bytes[at] == '-';
    ++at;
  }
  if (at >= text->length || text->bytes[at] < '0' || text->bytes[at] > '9') return 0;
  uint64_t magnitude = 0;
  bool saturated = false;
  while (at < text->length && text->bytes[at] >= '0' && text->bytes[at] <= '9') {
    uint64_t digit = static_cast<uint64_t>(text->bytes[at] - '0');
    if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10) saturated = true;
    if (!saturated) magnitude = magnitude * 10 + digit;
    ++at;
  }
  if (saturated) magnitude = static_cast<uint64_t>(INT64_MAX);
  text->position = at;
  *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return 1;
}

WordResult ReadTextWord(CatalogueText* text, char* buffer, size_t size) {
  SkipTextSpace(text);
  if (size > 0) buffer[0] = 0;
  if (AtTextEnd(text)) return WordMissing;
  size_t length = 0;
  bool tooLong = false;
  while (!AtTextEnd(text) && !IsSpace(text->bytes[text->position])) {
    if (length + 1 < size) {
      buffer[length++] = text->bytes[text->position];
    } else {
      tooLong = true;
    }
    ++text->position;
  }
  if (size > 0) buffer[length] = 0;
  return tooLong ? WordTooLong : WordRead;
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
