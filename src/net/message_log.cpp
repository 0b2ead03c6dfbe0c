// The message log's lines and their lock.
#include "net/message_log.h"

#include <cstdlib>
#include <cstring>

#include "core/byte_cursor.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/threads.h"
#include "net/packets.h"

namespace {

// A leaf lock: nothing else is taken while it is held.
Mutex MessageLogMutex = PTHREAD_MUTEX_INITIALIZER;
// Index 0 holds the newest line and null marks a slot with no line. Each non-null entry is owned
// by this array and is released with free once it leaves it.
char* MessageLog[MessageLogLines];

// Stores an owned text at index 0; the oldest line drops out and is freed.
void PushLine(char* text) {
  // Only pointers move under the lock. The dropped line is freed after unlocking, when no slot
  // refers to it any more; until the log is full it is null, which free accepts.
  LockMutex(&MessageLogMutex);
  char* dropped = MessageLog[MessageLogLines - 1];
  for (int i = MessageLogLines - 1; i > 0; --i) MessageLog[i] = MessageLog[i - 1];
  MessageLog[0] = text;
  UnlockMutex(&MessageLogMutex);
  free(dropped);
}

}  // namespace

std::string DisplayableText(const char* text, size_t length) {
  std::string out(text, length);
  for (char& c : out) {
    // Where char is signed, a byte such as 0xC3 is negative and would compare below 0x20, so
    // without this cast UTF-8 text would turn into question marks.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return out;
}

std::string DisplayableLine(const char* text, size_t length) {
  return DisplayableText(text, length < MaxMessageLineBytes ? length : MaxMessageLineBytes);
}

namespace {

// Keeps a copy of one line (at most limit bytes) and logs it after the label.
void PushAndLog(const char* label, const char* text, size_t length, size_t limit) {
  // Cutting comes before copying, and a NUL inside the text becomes '?', so c_str() below still
  // covers the whole line: "a", NUL, "b" is kept as "a?b".
  std::string line = DisplayableText(text, length < limit ? length : limit);
  char* copy = CopyString(line.c_str());
  // Without a copy the line is neither stored nor logged, and the existing lines stay as they
  // were.
  if (!copy) return;
  PushLine(copy);
  LogInfoString(label, line.c_str());
}

}  // namespace

void AddChatText(const char* text) { PushAndLog("Chat:", text, strlen(text), MaxMessageLineBytes); }

void AddChatLine(const uint8_t* data, size_t length) {
  ByteCursor cursor = MakeCursor(data, length);
  std::string text;
  ReadString(&cursor, &text);
  if (cursor.failed) text = "Error";
  PushAndLog("Chat:", text.data(), text.size(), MaxMessageLineBytes);
}

void AddMessageLine(const char* text) { PushAndLog("Msg:", text, strlen(text), MaxShownLineBytes); }

void ReplaceNewestMessageLines(const char* text, int count) {
  if (count > MessageLogLines) count = MessageLogLines;
  char* old[MessageLogLines] = {};
  char* fresh[MessageLogLines] = {};
  // The copies are made before the lock is taken, which keeps allocation out of it. A null copy
  // simply leaves its slot empty.
  for (int i = 0; i < count; ++i) fresh[i] = CopyString(text);
  LockMutex(&MessageLogMutex);
  // Nothing shifts here: with a count of 4, slots 0 to 3 are overwritten and slot 4 onward keeps
  // its lines.
  for (int i = 0; i < count; ++i) {
    old[i] = MessageLog[i];
    MessageLog[i] = fresh[i];
  }
  UnlockMutex(&MessageLogMutex);
  for (int i = 0; i < count; ++i) free(old[i]);
}

int CopyMessageLog(std::string lines[MessageLogLines]) {
  int present = 0;
  LockMutex(&MessageLogMutex);
  for (int i = 0; i < MessageLogLines; ++i) {
    if (MessageLog[i]) {
      lines[i] = MessageLog[i];
      ++present;
    } else {
      lines[i].clear();
    }
  }
  UnlockMutex(&MessageLogMutex);
  return present;
}

void ClearMessageLog() {
  // This needs no initialiser because the loop fills every slot before anything is freed.
  char* old[MessageLogLines];
  LockMutex(&MessageLogMutex);
  for (int i = 0; i < MessageLogLines; ++i) {
    old[i] = MessageLog[i];
    MessageLog[i] = nullptr;
  }
  UnlockMutex(&MessageLogMutex);
  for (char* line : old) free(line);
}
