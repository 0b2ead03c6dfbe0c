// Start-up and shutdown: brings every subsystem up in one fixed order on the main thread,
// hands the main thread to the scheduler and exits when the scheduler returns.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/run_flags.h"
#include "ship/player_record.h"
#include "ship/ship.h"

extern int8_t CoreCount;                  // online processors; more than 3 selects quad-core

// The version text logged at start.
constexpr const char* GameVersion = "0.23.0 Demo ";

// The program: start-up, the scheduler, shutdown. Returns the exit status: 0 after a quit
// whose save worked; 1 when another run holds the folder (told on standard error, with no file
// changed), after a fatal start-up step's log line, or when the save at quit failed.
int RunGame(int argc, char** argv);
// Puts a ship loaded at start-up on the view axis, its near side six blocks from the body.
void PlaceLoadedShipInView(Ship& ship, const PlayerBody& body);

// Applies the command line to the options: argument 1 the server address (SinglePlayer
// cleared unless it is "0" or "single"), argument 2 the player name. A value the options file
// could not hold is refused with a log line. Returns the number of values applied.
int ApplyCommandLine(int argc, char** argv);

// Points the game at the network client: the phase conversions edit through the networked
// component change, the receive path moves the local player, the scene draws the remote players.
void WireNetworkClient();

// The scheduler chosen for a processor count: true for the quad-core system.
bool UsesQuadCore(int8_t coreCount);
