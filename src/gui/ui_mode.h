// The switch between play and the menu, the main menu and notice screens, the save and backup
// browsers, and the row menu, ship-name and legacy options screens that nothing opens.
#pragma once
#include <atomic>
#include <cstdint>

struct BlockTarget;
struct Player;

// The player the screens act on (the selection, the cursor's menu bit); LocalPlayer.
extern Player* GuiPlayer;
// Shows or hides the mouse cursor; the window layer's, replaceable in tests.
extern void (*GuiSetMouseCursor)(bool shown);

// Menu -> Play, Play -> Menu (building the main menu); 1 when it opened the menu. Nothing
// while the menu cannot be closed; a warning in Chat. Main thread only.
int ToggleUIMode(std::atomic<uint8_t>* mode, BlockTarget* target);
// From a worker: asks the Render task to toggle on the main thread (at most one request
// waits). ServiceUIModeRequest carries it out; 1 when it opened the menu.
void RequestUIModeToggle();
int ServiceUIModeRequest();
bool UIModeToggleRequested();

// The Misc task's focus check: in Play, a window that lost the focus it had, or is iconified,
// asks for the menu.
void CheckWindowFocus(bool active, bool iconified);

void BuildMainMenu();
void BuildNoticeScreen();
void BuildSaveBrowser();
void BuildBackupBrowser(int32_t unused = 0);
void RefreshSaveBrowser();
void LoadSelectedSave(int32_t unused = 0);
void SelectSaveEntry(int32_t row);
void ScrollSaveList(int32_t up);
void HighlightSaveRows();
void BuildRowMenu();
void BuildShipNameScreen();
void BuildLegacyOptionsScreen();
// The click rules of the legacy options and ship-name screens by widget index.
void ApplyLegacyOptionsRule(int index);
void ApplyShipNameRule(int index);

// The save list's bound and its end marker.
constexpr int SaveListMaxNames = 1020;
extern const char* const SaveListEnd;
// The number of names of the current listing (the end marker's position).
int SaveListCount();
