// Which ship file a start goes on with, where each save of it goes and what a save leaves in
// saves/: the player's ship file, the saves beside it and the kept copies, and every line that
// tells the player so.
//
// The rule, as the player reads it in docs/files.md:
// - Your ship is saves/Default.hvb. Where the game may not write it, it saves beside it:
//   saves/Default.new.hvb (or .new.1.hvb ... .new.99.hvb).
// - A start goes on with the newest of saves/Default.hvb and the saves beside it that load: the
//   latest modification time wins; at the very same time, the save beside.
// - Each save goes to saves/Default.hvb whenever the game may write it, else beside it. It leaves
//   saves/Default.hvb and at most one save beside, the one it wrote: the save beside the run went
//   on with is removed (its ship is in the save), every other one is moved as it is to a kept
//   copy.
// - A kept copy (saves/Default.hvb.kept, .kept.1 ...) is an older ship no start goes on with. The
//   ten newest stay; you may delete any. To go back to one, quit, move the saves beside away and
//   copy it over saves/Default.hvb. Put a backup back the same way: while a save beside is there,
//   the start goes on with the newer of the two, seldom the backup.
// - A save beside that the playing account may not move (another account's file in a sticky
//   folder) stays, is told once, and still counts by its time.
#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "core/threads.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"

// Orders whole saves (one copies the blocks and writes its file before the next starts) and
// guards what this run knows of its ship files. Taken before WorldMutex.
extern Mutex SaveOrderMutex;

constexpr int MaxRedirectedSaveNames = 99;  // <name>.new.1.hvb to .new.99.hvb beside the first
constexpr int MaxKeptShipFileCopies = 99;   // <name>.hvb.damaged.1 (.kept.1) to .99 beside the first
constexpr int KeptShipCopiesLeft = 10;      // the newest kept copies a save leaves; older ones go
// The file name of the player's own ship, saves/Default.hvb, that start-up loads.
constexpr const char* PlayerShipFileName = "Default";

// Loads saves/<name>.hvb, printing "Loading ship: <path>" first, by the rule above: the run goes
// on with the newest of what was read of the file (whole, or in part: refused, cut, damaged or
// with blocks skipped) and the saves beside it that load. A file read in part that the saves
// will go over is first copied to saves/<name>.hvb.damaged (.damaged.<n> beside an earlier copy
// of other bytes); a whole file a newer save beside comes home over is first kept as a kept
// copy. One line to the player (through ShipFilePlayerNotice) says what the start loaded and
// where it saves; errors.txt says why. 0 for a refused name, a missing file, or a file of which
// nothing was read with no save beside it that loads.
int LoadSavedShip(Ship& ship, const char* name, ShipFileReadMode mode, bool skipDerived);

// Where a save of the ship file at path goes now, decided by the rules the start used: the
// file whenever this run may write it (its own ship kept first where the run did not go on with
// it), else the save beside the run goes on with, else a free name beside it. `like` names the
// file whose mode a new save beside takes; an empty target is a refusal, whose reason ends the
// player's line "Could not save <path>: <refusal>". Lines for the player about a change of
// target are added to `notices`. SaveOrderMutex is held.
struct ShipSaveRoute {
  std::string target;
  std::string like;
  std::string refusal;
};
ShipSaveRoute RouteShipSaveLocked(const std::string& path, const char* extension, std::vector<std::string>* notices);
// A save of the ship file at path has written `written` whole: once it is on disk with its
// folder, every other save beside the file leaves the choice (removed where its ship is this
// run's, else moved to a kept copy), the kept copies past the newest few go, and the save is
// dated so that the next start goes on with it. SaveOrderMutex is held.
void AfterShipSaveLocked(const std::string& path, const std::string& written, std::vector<std::string>* notices);

// Called with the one line a player should see about the ship files; start-up points it at the
// message log. Null: errors.txt only.
extern std::atomic<void (*)(const char*)> ShipFilePlayerNotice;
void TellShipFilePlayer(const std::vector<std::string>& lines);
// Forgets what this run knew of its ship files (for tests; a fresh run starts knowing none).
void ForgetShipFileRuns();

// Whether a file name (no folder, no extension) names a file the game keeps for the player:
// the player's ship "Default" or a save beside it, "Default.new" and "Default.new.1" to
// "Default.new.99".
bool IsPlayerShipFileName(const char* name);
// 1 when a name in saves/ is one of the ship files the game writes there: a binary ship file
// (<name>.hvb), its uncompressed twin (.hvr), a text ship file (.hvt) or a kept copy of a ship
// file (<name>.hvb.damaged or <name>.hvb.kept, each also with .1 to .99). A temporary file of a
// save of one of these is the game's; any other (a player's notes.txt) is not.
constexpr size_t MaxSavesEntryChars = 255;
bool IsShipSaveFileName(const char* name);
