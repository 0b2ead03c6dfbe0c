// The chat editor.
#include "control/chat_line.h"

#include <cstdlib>
#include <cstring>

#include "control/ui_mode.h"
#include "platform/window.h"

// Keeps one heap buffer in which a '|' mark sits at the cursor index, right after the typed
// characters. Opening allocates the buffer and switches the UI mode, typing and deleting move the
// mark, and finishing or closing frees the buffer and returns to play. A null text pointer means
// closed. The public functions take ChatLineMutex themselves, so code already holding it must use
// the Locked helpers: the mutex is not recursive.
ChatLineRecord ChatLine{nullptr, ChatCursorClosed, ChatCursorFresh, 0, 0};
std::mutex ChatLineMutex;

namespace {

constexpr double BlinkDelay = 0.6;
constexpr double BackspaceHoldOff = 0.3;
constexpr double BackspaceRepeat = 0.05;

bool IsPrintable(int character) { return character >= 32 && character <= 126; }

// Deletes under the lock already held.
int DeleteLocked(double now) {
  // A cursor of 0 has nothing before the mark; -1 and -2 are states, not indices, and must not
  // reach the writes below.
  if (!ChatLine.text || ChatLine.cursor <= 0) return 0;
  // Zeroing the old mark keeps the text terminated: "ab|" with cursor 2 becomes "a|" with cursor
  // 1.
  ChatLine.text[ChatLine.cursor] = 0;
  --ChatLine.cursor;
  --ChatLine.charCount;
  ChatLine.text[ChatLine.cursor] = '|';
  ChatLine.blinkTime = now + BlinkDelay;
  return 1;
}

void CloseLocked() {
  UiMode = UiPlay;
  PlatformEnableMouseCursor(false);
  free(ChatLine.text);
  ChatLine.text = nullptr;
  ChatLine.cursor = ChatCursorClosed;
}

}  // namespace

int OpenChatLine() {
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  // Allocating before freeing the old text leaves an open line intact on failure; the zero fill
  // terminates whatever is typed later.
  char* text = static_cast<char*>(calloc(ChatLineBytes, 1));
  if (!text) return 0;
  free(ChatLine.text);
  text[0] = ' ';
  ChatLine.text = text;
  ChatLine.cursor = ChatCursorFresh;
  ChatLine.charCount = ChatCursorFresh;
  ChatLine.blinkTime = PlatformGetTime() + BlinkDelay;
  UiMode = UiChat;
  PlatformEnableMouseCursor(true);
  return 1;
}

void CloseChatLine() {
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  CloseLocked();
}

void TypeChatCharacter(int character) {
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  if (!ChatLine.text || ChatLine.cursor == ChatCursorClosed) return;
  if (ChatLine.cursor == ChatCursorFresh) {
    // The first character event is the opening key's, whatever it is: dropping it ends the
    // fresh state, so the next printable character is the first one shown.
    ChatLine.cursor = 0;
    ChatLine.charCount = 0;
  } else {
    if (!IsPrintable(character)) return;
    // At 253 characters one more goes to index 253, the mark to 254, and index 255 keeps its zero.
    if (ChatLine.charCount >= ChatLineMaxChars) return;
    ChatLine.text[ChatLine.cursor] = static_cast<char>(character);
    ++ChatLine.cursor;
    ++ChatLine.charCount;
  }
  ChatLine.text[ChatLine.cursor] = '|';
  ChatLine.blinkTime = PlatformGetTime() + BlinkDelay;
}

int DeleteChatCharacter(bool fromKey) {
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  const double now = PlatformGetTime();
  int deleted = DeleteLocked(now);
  // Each key press restarts the longer hold-off, so a deletion at 10.0 lets the repeat start only
  // after 10.3.
  if (deleted && fromKey) ChatLine.backspaceRepeatTime = now + BackspaceHoldOff;
  return deleted;
}

int FinishChatLine(char* out, int outSize) {
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  if (out && outSize > 0) out[0] = 0;
  int hasText = 0;
  if (ChatLine.text) {
    if (ChatLine.cursor >= 0) ChatLine.text[ChatLine.cursor] = 0;
    // A line closed before any character event holds its opening space and no typed text.
    if (ChatLine.cursor > 0 && ChatLine.text[0] != 0) {
      hasText = 1;
      if (out && outSize > 0) {
        // strncpy adds no zero when it truncates, hence the explicit one after it.
        strncpy(out, ChatLine.text, static_cast<size_t>(outSize - 1));
        out[outSize - 1] = 0;
      }
    }
  }
  CloseLocked();
  return hasText;
}

void RepeatChatBackspace(double now, bool backspaceHeld) {
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  if (ChatLine.backspaceRepeatTime == 0 || !(now > ChatLine.backspaceRepeatTime)) return;
  // The deadline moves on even with the key up; only the deletion depends on backspaceHeld.
  ChatLine.backspaceRepeatTime = now + BackspaceRepeat;
  if (backspaceHeld) DeleteLocked(now);
}

void CopyChatLineText(char* out, int outSize) {
  if (!out || outSize <= 0) return;
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  out[0] = 0;
  if (!ChatLine.text) return;
  strncpy(out, ChatLine.text, static_cast<size_t>(outSize - 1));
  out[outSize - 1] = 0;
}

bool IsChatLineOpen() {
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  return ChatLine.text != nullptr;
}

bool SnapshotChatLine(char* text, int textSize, int16_t* cursor, double* blinkTime) {
  // One lock spans text, index and deadline, so they belong to the same edit. On false the outputs
  // are left unwritten.
  std::lock_guard<std::mutex> hold(ChatLineMutex);
  if (!ChatLine.text || !text || textSize <= 0) return false;
  strncpy(text, ChatLine.text, static_cast<size_t>(textSize - 1));
  text[textSize - 1] = 0;
  *cursor = ChatLine.cursor;
  *blinkTime = ChatLine.blinkTime;
  return true;
}
