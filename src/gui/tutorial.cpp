#include "gui/tutorial.h"

#include <cstring>
#include <vector>

#include "control/player.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "gui/gui_draw.h"
#include "gui/language.h"
#include "platform/window.h"
#include "ship/catalogue_text.h"
#include "ship/components.h"
#include "ship/player_record.h"

std::atomic<uint8_t> TutorialWait{WaitNone};
TutorialRecord TutorialState = {};

namespace {

constexpr int TutorialWordBytes = 40;
constexpr int TutorialTokenBytes = 512;

// The language file's bytes while the tutorial runs: the script is read from memory, so the
// file was read once, whole and bounded, through the same opener as the language file.
std::vector<uint8_t> ScriptBytes;

struct WaitWord {
  const char* word;
  uint8_t wait;
};
const WaitWord WaitWords[] = {
    {"#Space", WaitSpace},   {"#Esc", WaitEsc},     {"#Q", WaitBlockSelect}, {"#LMB-BlockPlace", WaitPlaceBlock},
    {"#EscorQ", WaitEscOrBlockSelect}, {"#1", WaitKey1}, {"#2", WaitKey2}, {"#3", WaitKey3},
    {"#4", WaitKey4},        {"#5", WaitKey5},      {"#2or5", WaitKey2Or5},  {"#WASD", WaitMove},
    {"#LMB-Laser", WaitLaser}, {"#E", WaitUse},
};

// Reads one line of at most size - 1 bytes; the rest of a longer line is skipped, so an
// over-long text never spills into the next command. False at the end of the file.
bool ReadScriptLine(FILE* file, char* buffer, int size) {
  if (!file || !fgets(buffer, size, file)) {
    buffer[0] = 0;
    return false;
  }
  const size_t length = strlen(buffer);
  if (length > 0 && buffer[length - 1] != '\n') {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n') {
    }
  }
  return true;
}

// Reads "%d %s" from a line; false unless both parse.
bool ParseCommand(const char* line, int* number, char token[TutorialTokenBytes]) {
  return sscanf(line, "%d %511s", number, token) == 2;
}

// Appends text to a window line, cut at the line's size.
void AppendBounded(char* line, const char* text) {
  const size_t used = strlen(line);
  if (used >= TutorialLineBytes - 1) return;
  strncat(line, text, TutorialLineBytes - 1 - used);
}

void CloseScript() {
  if (TutorialState.file) fclose(TutorialState.file);
  TutorialState.file = nullptr;
  ScriptBytes.clear();
  ScriptBytes.shrink_to_fit();
}

void StopFarewell() {
  TutorialState.farewell = 0;
  TutorialState.farewellUntil = 0;
}

// The script's end: the tutorial is over at once (a player who quits now finds it finished),
// but the step just read has not been drawn yet, so it stays for the farewell time.
void EndScriptWithFarewell() {
  EndTutorial();
  TutorialState.farewell = 1;
}

// A frame is about to draw the window: false when it is down. Starts the farewell's clock at
// its first frame and takes the window down when the time is over.
bool KeepWindowForFrame() {
  if (Options.Tutorial) return true;
  if (!TutorialState.farewell) return false;
  const double now = PlatformGetTime();
  if (TutorialState.farewellUntil == 0) {
    TutorialState.farewellUntil = now + TutorialFarewellSeconds;
  } else if (now >= TutorialState.farewellUntil) {
    StopFarewell();
    return false;
  }
  return true;
}

void SetLineCount(int count) {
  TutorialState.layout = static_cast<uint8_t>((TutorialState.layout & 0x0F) | ((count & 0x0F) << 4));
}

}  // namespace

uint8_t TutorialWaitForWord(const char* word) {
  for (const WaitWord& entry : WaitWords)
    if (strcmp(entry.word, word) == 0) return entry.wait;
  return WaitNone;
}

int8_t TutorialAnchor() { return static_cast<int8_t>(TutorialState.layout & 0x0F); }
void SetTutorialAnchor(int8_t anchor) {
  TutorialState.layout = static_cast<uint8_t>((TutorialState.layout & 0xF0) | (anchor & 0x0F));
}
int TutorialLineCount() { return TutorialState.layout >> 4; }

int WrapTutorialText(const char* text, char lines[TutorialWindowLines][TutorialLineBytes]) {
  int line = 0;
  strcpy(lines[0], " ");
  char word[TutorialWordBytes] = "";
  int wordLength = 0;  // bytes in word, its ending space included
  const int limit = static_cast<int>(strnlen(text, TutorialTextBytes));
  for (int i = 0; i <= limit; ++i) {
    const char c = i < limit ? text[i] : 0;
    bool ends = false, forced = false, last = false;
    if (c == '$') {
      ends = forced = true;
    } else if (c == 0) {
      // The end of the text: its line end is not shown.
      while (wordLength > 0 && (word[wordLength - 1] == '\n' || word[wordLength - 1] == '\r')) --wordLength;
      ends = last = true;
    } else {
      if (wordLength < TutorialWordBytes - 1) word[wordLength++] = c;  // a longer word is cut
      ends = c == ' ';
    }
    if (!ends) continue;
    word[wordLength] = 0;
    const int shown = wordLength > 0 && word[wordLength - 1] == ' ' ? wordLength - 1 : wordLength;
    if (line <= 6 && (forced || CountUtf8Chars(lines[line]) + shown >= 26)) {
      ++line;
      strcpy(lines[line], " ");
    }
    AppendBounded(lines[line], word);
    wordLength = 0;
    word[0] = 0;
    if (last) break;
  }
  return line + 1;
}

void StartTutorialFrom(const char* path) {
  CloseScript();
  StopFarewell();
  TutorialWait = WaitNone;
  // The language file's cap and rule bound the script: a FIFO, a device or a huge file is
  // refused (logged by the opener) and the tutorial ends as for a file that is missing.
  FILE* file = nullptr;
  if (ReadCatalogueFile(path, &ScriptBytes)) {
    ScriptBytes.reserve(1);  // a buffer to read from, also for an empty file
    file = fmemopen(ScriptBytes.data(), ScriptBytes.size(), "r");
  }
  if (!file) {
    ScriptBytes.clear();
    LogInfoString("Tutorial script cannot be opened, the tutorial ends:", path);
    Options.Tutorial = 0;
    return;
  }
  TutorialState.file = file;
  Options.Tutorial = 1;
  SetLineCount(0);
  char line[TutorialCommandBytes];
  char token[TutorialTokenBytes];
  while (ReadScriptLine(file, line, sizeof line)) {
    int number = 0;
    if (ParseCommand(line, &number, token) && number == 0 && strcmp(token, "#DemoTutorialStart") == 0) return;
  }
}

void StartTutorial() {
  char path[160];
  LanguageFilePath(path, sizeof path);
  StartTutorialFrom(path);
}

void AdvanceTutorial(Player* player) {
  FILE* file = TutorialState.file;
  if (!file) return;
  char text[TutorialTextBytes];
  ReadScriptLine(file, text, sizeof text);
  SetLineCount(WrapTutorialText(text, TutorialState.lines));

  char line[TutorialCommandBytes];
  char token[TutorialTokenBytes];
  int number = 0;
  ReadScriptLine(file, line, sizeof line);
  if (!ParseCommand(line, &number, token)) return;
  if (number == 0) {
    EndScriptWithFarewell();
    return;
  }
  if (number >= 2) {
    if (strcmp(token, "#SetComponent") == 0 && player && Components) {
      for (int i = 0; i < ComponentCount; ++i) {
        if (Components[i].typeId == number) {
          Block held = player->selection;
          held.component = static_cast<uint16_t>(i);
          SetPlayerSelection(player, held);
          break;
        }
      }
    }
    ReadScriptLine(file, line, sizeof line);
    if (!ParseCommand(line, &number, token) || number != 1) return;
  }
  TutorialWait = TutorialWaitForWord(token);
}

// The line is logged once the options file records the end, so that whoever reads the log
// finds the file already written.
void EndTutorial() {
  Options.Tutorial = 0;
  CloseScript();
  StopFarewell();
  SaveOptionsFile();
  LogInfo("Ending Tutorial");
}

bool TutorialWindowShown() { return Options.Tutorial || TutorialState.farewell; }

void DrawTutorialWindow(int8_t anchor) {
  if (!KeepWindowForFrame() || !GuiTextures) return;
  const GuiTexture& window = GuiTextures[SlotInfoWindow];
  const GuiTexture& carrier = GuiTextures[SlotTerminalText];
  DrawGuiElement(255, 0, 0, window.width, window.height, SlotInfoWindow, "", window.labelOffset, anchor, 0);
  const int count = TutorialLineCount();
  for (int i = 0; i < count && i < TutorialWindowLines; ++i) {
    DrawGuiElement(255, 525, static_cast<float>(30 - 34 * i), carrier.width, carrier.height, SlotTerminalText,
                   TutorialState.lines[i], 0, anchor, 0);
  }
}
