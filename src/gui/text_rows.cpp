#include "gui/text_rows.h"

uint32_t NextTextCharacter(const char** cursor) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(*cursor);
  uint32_t c = p[0];
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra > 0) {
    uint32_t value = c & (0x3F >> extra);
    int i = 1;
    for (; i <= extra && (p[i] & 0xC0) == 0x80; ++i) value = (value << 6) | (p[i] & 0x3F);
    if (i > extra) {
      *cursor += extra + 1;
      return value;
    }
  }
  *cursor += 1;
  return c;
}

namespace {

const char* SkipSpaces(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

// The end of a row's text: the spaces before a break are not part of it.
const char* TrimSpaces(const char* start, const char* end) {
  while (end > start && end[-1] == ' ') --end;
  return end;
}

}  // namespace

std::vector<std::string> SplitIntoRows(const char* text, float width, const std::function<float(uint32_t)>& advanceOf) {
  std::vector<std::string> rows;
  if (!text) return rows;
  const char* p = text;
  while (*p) {
    const char* start = p;
    const char* lastSpace = nullptr;  // the last space of the row, where it may break
    float used = 0;
    const char* q = start;
    bool full = false;
    while (*q) {
      const char* next = q;
      const uint32_t c = NextTextCharacter(&next);
      const float advance = advanceOf(c);
      // Not (used + advance <= width), so that a width that is no number still ends rows.
      if (q != start && !(used + advance <= width)) {
        full = true;
        break;
      }
      if (c == ' ') lastSpace = q;
      used += advance;
      q = next;
    }
    if (!full) {
      rows.emplace_back(start, TrimSpaces(start, q));
      break;
    }
    // The row breaks at the space that did not fit, else at its last space, else inside the word.
    const char* end = q;
    if (*q != ' ' && lastSpace && TrimSpaces(start, lastSpace) > start) end = lastSpace;
    const char* rowEnd = TrimSpaces(start, end);
    if (rowEnd == start) rowEnd = end;  // a row of spaces alone, at the start of the text
    rows.emplace_back(start, rowEnd);
    p = SkipSpaces(end);
  }
  return rows;
}
