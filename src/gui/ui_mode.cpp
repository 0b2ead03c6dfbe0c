/*
 * Switches between play and the menu, and builds menu screens in the shared widget table: a
 * builder calls BeginScreen to empty the table, then AddWidget for each part. The order of those
 * calls fixes each widget's index, and the click rules here and in the widget code go by that
 * index, so both must change together. The save browsers keep their first row and selection in
 * GuiState and read the folder again on each rebuild. A toggle wanted on another thread is only
 * flagged, and ServiceUIModeRequest carries it out.
 */
#include "gui/ui_mode.h"

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/input.h"
#include "control/player.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/options.h"
#include "core/threads.h"
#include "gui/gui_state.h"
#include "gui/language.h"
#include "gui/widgets.h"
#include "platform/window.h"
#include "ship/player_record.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"
#include "shipfiles/text_ship_file.h"
#include "sound/music.h"
#include "sound/sound.h"

Player* GuiPlayer = &LocalPlayer;
void (*GuiSetMouseCursor)(bool shown) = PlatformEnableMouseCursor;
const char* const SaveListEnd = "EOF";

namespace {

// A flag rather than a counter, so several requests before the next service open the menu once.
std::atomic<uint8_t> PendingToggle{0};
int ListedSaves = 0;  // names of the current listing

bool EndsWith(const char* name, const char* suffix) {
  const size_t n = strlen(name), s = strlen(suffix);
  // The length test comes first, because with a name shorter than the suffix, name + n - s would
  // point before the start of the name.
  return n >= s && strcmp(name + n - s, suffix) == 0;
}

// Frees the names but keeps the array. Slots go back to null, which is how ScrollSaveList tells
// where the listing stops.
void FreeSaveNames() {
  if (!GuiState.saveNames) return;
  for (int i = 0; i < GuiSaveNameSlots; ++i) {
    free(GuiState.saveNames[i]);
    GuiState.saveNames[i] = nullptr;
  }
}

// Lists saves/ into saveNames with a row for each name in the window and the selected one;
// returns the number of names.
int ListSaves(const char* const* suffixes, int suffixCount) {
  if (!GuiState.saveNames) GuiState.saveNames = static_cast<char**>(calloc(GuiSaveNameSlots, sizeof(char*)));
  if (!GuiState.saveNames) return 0;
  FreeSaveNames();
  // BeginScreen has just reset this to 0 through ClearWidgets, so each listing sets it again
  // before the window test and the scroll widgets use it.
  GuiState.saveVisibleRows = 16;
  int count = 0, rows = 0;
  DIR* folder = opendir("saves");
  if (folder) {
    while (struct dirent* entry = readdir(folder)) {
      const char* name = entry->d_name;
      if (name[0] == '.') continue;
      bool kept = false;
      for (int s = 0; s < suffixCount; ++s) kept = kept || EndsWith(name, suffixes[s]);
      // A name the loaders would refuse is not offered.
      if (!kept || !IsShipFileName(name, MaxAddFileNameChars)) continue;
      if (count >= SaveListMaxNames) break;
      GuiState.saveNames[count] = CopyString(name);
      const bool selected = count == GuiState.selectedSave;
      // Both ends of the window count, so 16 gives 17 rows: from first row 0, entries 0 to 16 at y
      // 350 down to -290. The selected name gets a row even when scrolled out; with first row 5
      // and selection 2 it comes first, and entries 5 to 21 follow.
      if (selected || (count >= GuiState.saveFirstRow && count <= GuiState.saveFirstRow + GuiState.saveVisibleRows)) {
        AddWidget(&GuiState, selected ? KindListRowSelected : KindListRow, 0, name, 0,
                  static_cast<int16_t>(350 - 40 * rows), SelectSaveEntry, count);
        ++rows;
      }
      ++count;
    }
    closedir(folder);
  }
  GuiState.saveNames[count] = CopyString(SaveListEnd);
  ListedSaves = count;
  return count;
}

// Needs saveVisibleRows from ListSaves: after BeginScreen it is 0, and with a first row of 0 the
// division below would be by zero. The builders get this order by passing the ListSaves call as
// the argument.
void AddSaveScrollWidgets(int count) {
  AddWidget(&GuiState, KindScrollBar, 0, nullptr, 300, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindScrollUp, 0, nullptr, 300, 290, ScrollSaveList, 1);
  AddWidget(&GuiState, KindScrollDown, 0, nullptr, 300, -290, ScrollSaveList, 0);
  const int q = (count + GuiState.saveVisibleRows) / (GuiState.saveFirstRow + GuiState.saveVisibleRows);
  const int k = FloatToInt(static_cast<float>(q < 1 ? q : 1) * 450.0f - 240.0f);
  AddWidget(&GuiState, KindScrollKnob, 0, nullptr, 300, static_cast<int16_t>(k), nullptr, ParamOwnIndex);
}

// Closes the menu when called from one of its screens, since ToggleUIMode goes from Menu to Play.
void ToggleForPlayer() {
  if (GuiPlayer) ToggleUIMode(&UiMode, &GuiPlayer->target);
}

// A slider's value text from a format and value.
void FormatPercent(int index, float value) {
  char text[256];
  snprintf(text, sizeof text, "%d%%", FloatToInt(value * 100.0f));
  SetWidgetLabel(index, text);
}

const int MaxSpeedLadder[5] = {0, 1000, 10000, 100000, 1000000};
const int MaxSpeedLines[5] = {30, 50, 51, 52, 53};
const int DistanceLines[5] = {41, 42, 43, 44, 45};
const int KnobOffsets[5] = {-186, -92, 2, 96, 190};

// A playing song follows the music volume at once; the sound volume reaches each slot at
// its next sound.
void AfterVolumeStep(bool music) {
  if (music) {
    if (SongPlaying) ApplyMusicVolume();
  } else {
    OnSoundVolumeChanged(nullptr, 0);
  }
}

// 10000 gives 2; a value not on the ladder, such as 5000, gives -1, and callers must test for that
// before indexing.
int LadderStep(int value, const int* ladder) {
  for (int i = 0; i < 5; ++i)
    if (ladder[i] == value) return i;
  return -1;
}

}  // namespace

int SaveListCount() { return ListedSaves; }

int ToggleUIMode(std::atomic<uint8_t>* mode, BlockTarget* target) {
  // The flag blocks both directions: while it is clear the menu can be neither closed nor opened
  // here.
  if ((GuiState.flags & GuiMenuClosable) == 0) return 0;
  const uint8_t current = mode->load();
  if (current == UiMenu) {
    if (GuiSetMouseCursor) GuiSetMouseCursor(false);
    if (target) target->stateFlags &= static_cast<uint8_t>(~TargetMenuOpen);
    *mode = UiPlay;
    return 0;
  }
  if (current == UiChat) {
    LogWarning("Problem setting UI Mode");
    return 0;
  }
  if (GuiSetMouseCursor) GuiSetMouseCursor(true);
  if (target) target->stateFlags |= TargetMenuOpen;
  *mode = UiMenu;
  // Only the save this opening makes (Esc's) may show its failure on the menu.
  ClearMenuSaveFailure();
  BuildMainMenu();
  return 1;
}

void RequestUIModeToggle() { PendingToggle = 1; }
bool UIModeToggleRequested() { return PendingToggle.load() != 0; }

int ServiceUIModeRequest() {
  // exchange reads and clears the flag in one step, so a request raised at the same moment is
  // either taken now or kept for the next call. A request dropped by the test below is used up as
  // well.
  if (PendingToggle.exchange(0) == 0) return 0;
  // The request was made in Play; a key may have opened the menu since.
  if (UiMode != UiPlay || !GuiPlayer) return 0;
  return ToggleUIMode(&UiMode, &GuiPlayer->target);
}

void CheckWindowFocus(bool active, bool iconified) {
  // A window that loses the focus it had (or is iconified) asks for the menu; one that has not
  // had the focus yet (its first moments on a display without a window manager) does not.
  static std::atomic<bool> hadFocus{false};
  if (active && !iconified) {
    hadFocus = true;
    return;
  }
  // Clearing hadFocus makes one loss of focus ask once. A loss while the menu is open leaves it
  // set, so the request comes at the first check after play resumes if the focus is still missing.
  if (UiMode == UiPlay && (hadFocus || iconified)) {
    RequestUIModeToggle();
    hadFocus = false;
  }
}

// The order is by index, not by position: ApplyScreenRule opens the graphics options for index 2
// (y 200), quits for index 3 (y -400) and shows the notice for 0, 1 and 4. A null callback sends
// the click to that rule.
void BuildMainMenu() {
  BeginScreen(ScreenMainMenu);
  AddWidget(&GuiState, KindButton, 65, nullptr, 0, 400, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 20, nullptr, 0, -200, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 14, nullptr, 0, 200, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 15, nullptr, 0, -400, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, Options.SinglePlayer ? 12 : 87, nullptr, 0, 0, nullptr, ParamOwnIndex);
}

void BuildNoticeScreen() {
  BeginScreen(ScreenNotice);
  AddWidget(&GuiState, KindLabel, 38, nullptr, 0, 100, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 9, nullptr, 0, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 10, nullptr, 0, -100, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 39, nullptr, 0, -400, nullptr, ParamOwnIndex);
}

// The third widget added must stay third, since ApplyScreenRule goes to the title screen for index
// 2. The load and backup buttons carry callbacks and do not depend on their index.
void BuildSaveBrowser() {
  BeginScreen(ScreenSaveBrowser);
  AddWidget(&GuiState, KindLabel, 12, nullptr, 0, 450, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 12, nullptr, -175, -400, LoadSelectedSave, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 35, nullptr, 175, -400, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 85, nullptr, -600, 400, BuildBackupBrowser, ParamOwnIndex);
  const char* const suffixes[2] = {"hvt", "hvb"};
  AddSaveScrollWidgets(ListSaves(suffixes, 2));
}

// The parameter only makes the builder usable as a GuiCallback.
void BuildBackupBrowser(int32_t) {
  BeginScreen(ScreenBackupBrowser);
  AddWidget(&GuiState, KindLabel, 82, nullptr, 0, 500, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 9, nullptr, 0, 450, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindLabel, 10, nullptr, 0, 400, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 12, nullptr, -175, -400, LoadSelectedSave, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 35, nullptr, 175, -400, nullptr, ParamOwnIndex);
  const char* const suffixes[1] = {"bak"};
  AddSaveScrollWidgets(ListSaves(suffixes, 1));
}

// Rebuilds the browser on show with the kept first row and selection. On other screens it toggles
// the menu instead, so HighlightSaveRows tests the screen before calling it.
void RefreshSaveBrowser() {
  if (GuiState.screen == ScreenBackupBrowser) {
    BuildBackupBrowser();
  } else if (GuiState.screen == ScreenSaveBrowser) {
    BuildSaveBrowser();
  } else {
    ToggleForPlayer();
  }
}

// The browser position resets and the menu closes even when nothing was selected.
void LoadSelectedSave(int32_t) {
  LockMutex(&WorldMutex);
  const int selected = GuiState.selectedSave;
  // The end marker sits at index ListedSaves, so this bound keeps it from being loaded as a ship.
  if (selected >= 0 && selected < ListedSaves && GuiState.saveNames && GuiState.saveNames[selected]) {
    const char* name = GuiState.saveNames[selected];
    // The movement steps write the body's position: the ship goes where a copy taken under
    // their lock has it (inside the world's lock, the usual order).
    int64_t x = 0, y = 0, z = 0;
    if (GuiPlayer) {
      const PlayerBody body = CopyPlayerUnderMovementLock(*GuiPlayer).body;
      x = body.x;
      y = body.y;
      z = body.z;
    }
    // The last letter picks the loader: names in hvt are read as text, those in hvb and bak as
    // binary.
    if (EndsWith(name, "t")) {
      AddShipFromTextFile(ShipList, name, x, y, z);
    } else {
      AddShipFromBinaryFile(ShipList, name, x, y, z);
    }
  }
  UnlockMutex(&WorldMutex);
  GuiState.saveFirstRow = 0;
  GuiState.selectedSave = -1;
  ToggleForPlayer();
}

// row is the listing index that ListSaves gave the widget, at most 1019, so it fits the 16-bit
// field. The highlight moves only through the rebuild.
void SelectSaveEntry(int32_t row) {
  GuiState.selectedSave = static_cast<int16_t>(row);
  RefreshSaveBrowser();
}

void ScrollSaveList(int32_t up) {
  if (up == 0) {
    // The slot just past the window: first row 0 gives 17. The end marker fills a slot too, so
    // with 18 names the first row can reach 2 and then stops, because slot 19 is null.
    const int next = GuiState.saveFirstRow + GuiState.saveVisibleRows + 1;
    if (GuiState.saveNames && next < GuiSaveNameSlots && GuiState.saveNames[next]) ++GuiState.saveFirstRow;
  } else if (GuiState.saveFirstRow > 0) {
    --GuiState.saveFirstRow;
  }
  RefreshSaveBrowser();
}

void HighlightSaveRows() {
  // The rows are rebuilt with the browser, so none keeps the callback of a widget it replaced.
  if (GuiState.screen == ScreenSaveBrowser || GuiState.screen == ScreenBackupBrowser) RefreshSaveBrowser();
}

void BuildRowMenu() {
  BeginScreen(ScreenRowMenu);
  AddWidget(&GuiState, KindLabel, 13, nullptr, 0, 400, nullptr, ParamOwnIndex);
  const int16_t xs[4] = {-525, -175, 175, 525};
  for (int i = 0; i < 4; ++i) AddWidget(&GuiState, KindButton, 16 + i, nullptr, xs[i], 0, nullptr, ParamOwnIndex);
}

void BuildShipNameScreen() {
  BeginScreen(ScreenShipName);
  AddWidget(&GuiState, KindLabel, 0, "Ship Name", 0, 200, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 13, nullptr, 0, -425, nullptr, ParamOwnIndex);
}

// ApplyLegacyOptionsRule addresses these widgets by number: toggles 0 to 3, the two buttons 12 and
// 13, and each slider as left end, right end, bar and knob. A widget added in the middle shifts
// the numbers after it.
void BuildLegacyOptionsScreen() {
  BeginScreen(ScreenLegacyOptions);
  auto toggle = [](bool on) { return on ? KindToggleOn : KindToggleOff; };
  AddWidget(&GuiState, toggle(Options.InvertMouse), 26, nullptr, -250, 400, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, toggle(Options.ShowReticle), 27, nullptr, -250, 300, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, toggle(Options.AntiAliasing != 0), 54, nullptr, 400, 300, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, toggle(Options.Crosshair), 48, nullptr, 400, 400, nullptr, ParamOwnIndex);
  // Dampening, widgets 4-7.
  AddWidget(&GuiState, KindSliderLeft, 28, nullptr, -305, 200, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindSliderRight, 0, nullptr, 305, 200, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindSliderBar, 0, nullptr, 0, 200, nullptr, ParamOwnIndex);
  // Each dampening step is 94 units: 2 puts the knob at -186 + 188 = 2, and 4 puts it at 190.
  AddWidget(&GuiState, KindSliderKnob, 0, nullptr,
            static_cast<int16_t>(FloatToInt(-186.0f + Options.InertialDampening / 5.0f * 470.0f)), 200, nullptr,
            ParamOwnIndex);
  // Top speed, widgets 8-11.
  const int speed = LadderStep(Options.MaxSpeed, MaxSpeedLadder);
  AddWidget(&GuiState, KindSliderLeft, 29, nullptr, -305, 100, nullptr, ParamOwnIndex);
  // AddWidget uses the text only when the language line is 0, so ERROR appears just for a speed
  // off the ladder.
  AddWidget(&GuiState, KindSliderRight, speed >= 0 ? MaxSpeedLines[speed] : 0, "ERROR", 305, 100, nullptr,
            ParamOwnIndex);
  AddWidget(&GuiState, KindSliderBar, 0, nullptr, 0, 100, nullptr, ParamOwnIndex);
  // A value off the ladder leaves its knob at the bar's left end.
  AddWidget(&GuiState, KindSliderKnob, 0, nullptr, static_cast<int16_t>(KnobOffsets[speed >= 0 ? speed : 0]), 100,
            nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 13, nullptr, -200, -400, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindButton, 35, nullptr, 200, -400, nullptr, ParamOwnIndex);
  // View distance, widgets 14-17.
  const int scale = Options.DistanceScale;
  const int distance = scale <= 4 ? scale : -1;
  AddWidget(&GuiState, KindSliderLeft, 40, nullptr, -305, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindSliderRight, distance >= 0 ? DistanceLines[distance] : 0, "ERROR", 305, 0, nullptr,
            ParamOwnIndex);
  AddWidget(&GuiState, KindSliderBar, 0, nullptr, 0, 0, nullptr, ParamOwnIndex);
  AddWidget(&GuiState, KindSliderKnob, 0, nullptr, static_cast<int16_t>(KnobOffsets[distance >= 0 ? distance : 0]), 0,
            nullptr, ParamOwnIndex);
  // Music and sound volume, widgets 18-25.
  const float volumes[2] = {Options.MusicVolume, Options.SoundVolume};
  const int lines[2] = {46, 47};
  for (int v = 0; v < 2; ++v) {
    const int16_t y = static_cast<int16_t>(-100 - 100 * v);
    char percent[256];
    // Zero volume gives "0%", which just meets the two characters AddWidget asks of a text label.
    snprintf(percent, sizeof percent, "%d%%", FloatToInt(volumes[v] * 100.0f));
    AddWidget(&GuiState, KindSliderLeft, lines[v], nullptr, -305, y, nullptr, ParamOwnIndex);
    AddWidget(&GuiState, KindSliderRight, 0, percent, 305, y, nullptr, ParamOwnIndex);
    AddWidget(&GuiState, KindSliderBar, 0, nullptr, 0, y, nullptr, ParamOwnIndex);
    AddWidget(&GuiState, KindSliderKnob, 0, nullptr, SliderKnobX(0, volumes[v]), y, nullptr, ParamOwnIndex);
  }
}

// The legacy options screen's rule by widget index.
void ApplyLegacyOptionsRule(int index) {
  GuiWidget* w = GuiWidgets;
  auto setToggle = [&](int i, bool on) { w[i].kind = on ? KindToggleOn : KindToggleOff; };
  auto stepLadder = [&](int direction) {
    const int step = LadderStep(Options.MaxSpeed, MaxSpeedLadder);
    const int next = step + direction;
    if (step < 0 || next < 0 || next > 4) return;
    Options.MaxSpeed = MaxSpeedLadder[next];
    SetWidgetLabel(9, LanguageLine(MaxSpeedLines[next]));
    w[11].x = static_cast<int16_t>(w[10].x + KnobOffsets[next]);
  };
  auto stepDistance = [&](int direction) {
    static const uint16_t diameters[5] = {30, 60, 120, 256, 512};
    const int value = Options.DistanceScale;
    const int next = value + direction;
    if (value > 4 || next < 0 || next > 4) return;
    // The scale and the diameter move together: a step up from 2 stores scale 3 and diameter 256.
    Options.DistanceScale = static_cast<uint8_t>(next);
    Options.HighResDiameter = diameters[next];
    SetWidgetLabel(15, LanguageLine(DistanceLines[next]));
    w[17].x = static_cast<int16_t>(w[16].x + KnobOffsets[next]);
  };
  switch (index) {
    case 0: Options.InvertMouse = !Options.InvertMouse; setToggle(0, Options.InvertMouse); break;
    case 1: Options.ShowReticle = !Options.ShowReticle; setToggle(1, Options.ShowReticle); break;
    case 2:
      // Switches between 0 and 2 only; any other stored value becomes 2.
      Options.AntiAliasing = Options.AntiAliasing == 2 ? 0 : 2;
      setToggle(2, Options.AntiAliasing != 0);
      break;
    case 3: Options.Crosshair = !Options.Crosshair; setToggle(3, Options.Crosshair); break;
    // Only the option changes here; the knob follows after the switch.
    case 4: if (Options.InertialDampening > 0) Options.InertialDampening = Options.InertialDampening - 1; break;
    case 5: if (Options.InertialDampening < 4) Options.InertialDampening = Options.InertialDampening + 1; break;
    case 8: stepLadder(-1); break;
    case 9: stepLadder(1); break;
    case 12: SaveOptionsFile(); ToggleForPlayer(); break;
    case 13: LoadOptionsFile(); ToggleForPlayer(); break;
    case 14: stepDistance(-1); break;
    case 15: stepDistance(1); break;
    case 18: case 22: {
      std::atomic<float>& volume = index == 18 ? Options.MusicVolume : Options.SoundVolume;
      float v = volume;
      // Steps shrink from 0.05 to 0.01 near silence, and a small rest snaps to 0, below 0.02 for
      // music and below 0.01 for sound. Music at 0.075 goes to 0.025, then 0.015 becomes 0; sound
      // needs one more click.
      if (v > 0.05f) v -= 0.05f;
      else if (v > 0.01f) v -= 0.01f;
      if (v < (index == 18 ? 0.02f : 0.01f)) v = 0;
      // Stored once, after the limits, so a thread reading the volume sees no value in between.
      volume = v;
      FormatPercent(index + 1, v);
      w[index + 3].x = SliderKnobX(w[index + 2].x, v);
      AfterVolumeStep(index == 18);
      break;
    }
    case 19: case 23: {
      std::atomic<float>& volume = index == 19 ? Options.MusicVolume : Options.SoundVolume;
      float v = volume;
      if (v < 0.95f) v += 0.05f;
      else if (v < 1.0f) v += 0.01f;
      if (v > 1.0f) v = 1.0f;
      volume = v;
      // Here index is the right end itself, so the label is at index, and the bar and knob offsets
      // are one less than in the case above.
      FormatPercent(index, v);
      w[index + 2].x = SliderKnobX(w[index + 1].x, v);
      AfterVolumeStep(index == 19);
      break;
    }
    default: break;
  }
  // The screen may have been closed and rebuilt by the save or load above.
  if (GuiState.screen == ScreenLegacyOptions && GuiState.widgetCount > 7) {
    w[7].x = static_cast<int16_t>(FloatToInt(w[6].x - 186.0f + Options.InertialDampening / 5.0f * 470.0f));
  }
}

namespace {
char* ShipNameBuffer = nullptr;  // the edit buffer, 1024 bytes while editing
uint8_t EditedWidget = 0;

void RemoveTrailingMark(int index) {
  if (index >= GuiState.widgetCount) return;
  char* label = GuiWidgets[index].label;
  const size_t length = label ? strlen(label) : 0;
  if (length > 0 && label[length - 1] == '|') label[length - 1] = 0;
}
}  // namespace

// Index 2 starts editing, 1 gives the name to the ship and closes the menu, and any other click
// ends editing with the ship unchanged. In that last case the buffer stays, so index 1 can still
// take the name.
void ApplyShipNameRule(int index) {
  if (index == 2 && index < GuiState.widgetCount) {
    free(ShipNameBuffer);
    ShipNameBuffer = static_cast<char*>(calloc(1024, 1));
    if (!ShipNameBuffer) return;
    EditedWidget = 2;
    const char* label = GuiWidgets[2].label ? GuiWidgets[2].label : "";
    snprintf(ShipNameBuffer, 1024, "%s", label);
    const size_t length = strlen(label);
    if (length == 0 || label[length - 1] != '|') {
      char marked[1026];
      // The buffer holds at most 1023 characters, so there is room for them, the mark and the
      // closing zero. The mark goes on the label only, since the buffer becomes the name.
      snprintf(marked, sizeof marked, "%s|", ShipNameBuffer);
      SetWidgetLabel(2, marked);
    }
    GuiState.flags |= GuiTextEntry;
    return;
  }
  if (index == 1) {
    if (!ShipNameBuffer || EditedWidget >= GuiState.widgetCount) return;
    const char* label = GuiWidgets[EditedWidget].label;
    // The mark counts here: "Ace|" passes, "Al|" does not. A name too short returns with text
    // entry still on.
    if (!label || strlen(label) < 4) return;
    RemoveTrailingMark(EditedWidget);
    // A typed name becomes a file name only when the ship files would accept it.
    const uint16_t index = GuiPlayer ? CopyPlayerUnderMovementLock(*GuiPlayer).body.shipIndex : 0;
    Ship* ship = GuiPlayer && ShipList.ships && index < ShipList.count ? &ShipList.ships[index] : nullptr;
    if (ship && (!ship->name || strcmp(ShipNameBuffer, ship->name) != 0)) {
      // The limit is four below the one ListSaves uses, as many characters as an ending such as
      // .hvt takes. A refused name still ends editing and closes the menu.
      if (IsShipFileName(ShipNameBuffer, MaxAddFileNameChars - 4)) {
        free(ship->name);
        free(ship->fileName);
        // Two separate copies, because name and fileName are each freed on their own.
        ship->name = CopyString(ShipNameBuffer);
        ship->fileName = CopyString(ShipNameBuffer);
      } else {
        LogWarning("Ship name refused: it must be a plain file name");
      }
    }
    GuiState.flags &= static_cast<uint8_t>(~GuiTextEntry);
    ToggleForPlayer();
    return;
  }
  GuiState.flags &= static_cast<uint8_t>(~GuiTextEntry);
  RemoveTrailingMark(EditedWidget);
}
