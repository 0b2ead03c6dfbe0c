// The ends of a run that cannot wait for the run to end by itself: a lost display (the window
// destroyed by another client, the X connection gone), and a termination signal the run has not
// answered in time (a display that stopped answering holds the main thread). Both end the
// process with the player's ship saved from a copy, one line in errors.txt and their status.
#pragma once
#include <ctime>

// The longest the save waits for each of the save order (an autosave still writing) and the
// world (a task still changing it).
constexpr double LostDisplayLockSeconds = 10.0;
// The longest the whole end may take, the write included; past it the process ends unsaved,
// and the file a save was writing stays as the last whole save left it.
constexpr unsigned LostDisplayEndSeconds = 30;
constexpr int LostDisplayExitStatus = 1;
// How long after a termination signal the run may take to reach its own save at quit.
constexpr unsigned SignalEndSeconds = 10;
// The status of a run a termination signal ended without its own save at quit: 0 with the ship
// saved, this without.
constexpr int SignalEndUnsavedStatus = 1;

// The window layer's display-lost callback: stops the loops, saves the current ship from a
// copy made under the world's lock, logs one line naming the cause and what became of the ship,
// and ends the process with LostDisplayExitStatus, without running any exit handler (those of
// the sound library abort while its threads run). Before the player's ship is loaded, or
// without single-player, nothing is saved: the file on disk is then still the player's latest.
// If a task keeps the world locked past LostDisplayLockSeconds, nothing is written either, as a
// copy made while the ship changes could replace a whole file with a torn one.
[[noreturn]] void EndRunOnLostDisplay(const char* cause);

// Starts the watcher of termination signals (after HandleRunEndSignals). When the run has not
// reached its own save at quit SignalEndSeconds after the first signal, the watcher ends it as a
// lost display does (the same copy, the same bounds), with the status 0 when the ship was saved
// and SignalEndUnsavedStatus when not. A later signal changes nothing in either end. 1 started.
int WatchSignalledRunEnd();

// How the watcher sleeps through the time the run has to answer a signal: SleepThread, whose
// sleep a later signal landing on the watcher's thread cuts short (1 slept whole, 0 cut short
// with what was left in `remaining`). Tests put a sleep they drive in its place.
extern int (*SignalAnswerSleep)(const timespec* duration, timespec* remaining);

// The main thread once the scheduler has returned, before the save at quit. An end from a copy
// that has begun meanwhile is left to end the process: this then never returns.
void BeginOwnRunEnd();
