// The one-line chat editor: opened by 'T' in play, typed into by character events, edited by
// Backspace (and its held repeat from the control step), sent by Enter, closed by Esc.
#pragma once
#include <cstdint>
#include <mutex>

constexpr int ChatLineBytes = 256;
constexpr int16_t ChatLineMaxChars = 254;  // characters, the mark and the zero always fit
constexpr int16_t ChatCursorFresh = -1;    // just opened: the opening key's character is dropped
constexpr int16_t ChatCursorClosed = -2;

struct ChatLineRecord {
  char* text;       // ChatLineBytes: the typed characters, the mark '|', a zero; null when closed
  int16_t cursor;   // index of the mark; -1 just opened, -2 closed
  int16_t charCount;
  double blinkTime;            // clock + 0.6 after every edit
  double backspaceRepeatTime;  // when a held Backspace deletes again; 0 before the first
};

extern ChatLineRecord ChatLine;
// Every read and edit of ChatLine holds this lock: the main thread's keys and characters and
// the control step's Backspace repeat run on different threads. A leaf lock.
extern std::mutex ChatLineMutex;

// Opens the line (UI mode Chat, cursor shown). 0 when the buffer cannot be allocated.
int OpenChatLine();
// Closes the line (UI mode Play, cursor hidden), freeing the text.
void CloseChatLine();
// A character event: printable ASCII only (what the fonts draw), within the length cap.
void TypeChatCharacter(int character);
// Deletes the character before the mark; arms the held repeat when fromKey. 1 when deleted.
int DeleteChatCharacter(bool fromKey);
// Enter: cuts the mark, copies the text (empty when nothing was typed) into out, and closes.
// 1 when there is text to send.
int FinishChatLine(char* out, int outSize);
// The held Backspace repeat of the control step: every 0.05 s while Backspace is held.
void RepeatChatBackspace(double now, bool backspaceHeld);
// Copies the shown text (with its mark) for drawing; "" when closed.
void CopyChatLineText(char* out, int outSize);
bool IsChatLineOpen();
// The shown text, the mark's index and the blink deadline, for drawing; false when closed.
bool SnapshotChatLine(char* text, int textSize, int16_t* cursor, double* blinkTime);
