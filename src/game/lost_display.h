// A lost display (the window destroyed by another client, the X connection gone) ends the run
// with the player's ship saved, one line in errors.txt and a failure status.
#pragma once

// The longest the save waits for each of the save order (an autosave still writing) and the
// world (a task still changing it).
constexpr double LostDisplayLockSeconds = 10.0;
// The longest the whole end may take, the write included; past it the process ends unsaved,
// and the file a save was writing stays as the last whole save left it.
constexpr unsigned LostDisplayEndSeconds = 30;
constexpr int LostDisplayExitStatus = 1;

// The window layer's display-lost callback: stops the loops, saves the current ship from a
// copy made under the world's lock, logs one line naming the cause and what became of the ship,
// and ends the process with LostDisplayExitStatus, without running any exit handler (those of
// the sound library abort while its threads run). Before the player's ship is loaded, or
// without single-player, nothing is saved: the file on disk is then still the player's latest.
// If a task keeps the world locked past LostDisplayLockSeconds, nothing is written either, as a
// copy made while the ship changes could replace a whole file with a torn one.
[[noreturn]] void EndRunOnLostDisplay(const char* cause);
