// The demo tutorial: the script at the end of the language file, shown one step at a time in
// a small window, each step waiting for one action of the player.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

struct Player;

// What the current step waits for; the input handlers advance the tutorial on it.
enum TutorialWaitValue : uint8_t {
  WaitNone = 0,
  WaitSpace = 1,
  WaitEsc = 2,
  WaitBlockSelect = 3,
  WaitPlaceBlock = 4,
  WaitEscOrBlockSelect = 5,
  WaitKey1 = 6,
  WaitKey2 = 7,
  WaitKey3 = 8,
  WaitKey4 = 9,
  WaitKey5 = 10,
  WaitKey2Or5 = 11,
  WaitMove = 12,
  WaitLaser = 13,
  WaitUse = 14,
};
extern std::atomic<uint8_t> TutorialWait;

constexpr int TutorialWindowLines = 8;
constexpr int TutorialLineBytes = 40;
constexpr int TutorialTextBytes = 512;
constexpr int TutorialCommandBytes = 1024;

// How long the step before the script's end stays on screen, from the first frame that draws it.
constexpr double TutorialFarewellSeconds = 3.0;

struct TutorialRecord {
  FILE* file;  // the language file at the next script line; null while off
  uint8_t layout;  // bits 4-7 window lines in use, bits 0-3 the window anchor
  char lines[TutorialWindowLines][TutorialLineBytes];  // each starts with a space
  // After the script's end: 1 while its last step is still shown; then the clock time at
  // which it goes, 0 until a frame has drawn it.
  uint8_t farewell;
  double farewellUntil;
};
extern TutorialRecord TutorialState;

// Opens the script of the current language and positions it at the first step. A script
// that cannot be opened is logged and ends the tutorial.
void StartTutorial();
// The same from a given file.
void StartTutorialFrom(const char* path);
// Shows the next step and sets its wait.
void AdvanceTutorial(Player* player);
// Closes the script, clears the Tutorial option and writes the options file, so a finished or
// cancelled tutorial stays off at the next start.
void EndTutorial();
// The window is up: the tutorial runs, or the step before the script's end is still shown.
bool TutorialWindowShown();
// The window with the current step's lines at the given anchor. Once the script has ended it
// shows the last step for TutorialFarewellSeconds from the first frame that draws it.
void DrawTutorialWindow(int8_t anchor);

int8_t TutorialAnchor();
void SetTutorialAnchor(int8_t anchor);
int TutorialLineCount();

// The wait a command word stands for; None for any other word.
uint8_t TutorialWaitForWord(const char* word);
// Wraps a step's text into the window lines ('$' forces a new line, about 25 characters to a
// line, the eighth line taking the rest); returns the number of lines in use.
int WrapTutorialText(const char* text, char lines[TutorialWindowLines][TutorialLineBytes]);
