// The game folder's lock: one run at a time reads and writes a game folder (its errors.txt,
// options, saves/ and cache/). The lock is flock on the working directory itself, which the
// kernel drops when the process ends however it ends, so a killed run never leaves the folder
// locked, and taking it writes nothing, not even in a folder the run may only read.
#pragma once
#include <string>

// What a second start in a held folder says on standard error.
constexpr const char* GameFolderBusyLine = "Another Tesselcraft is running in this folder";

// Takes the lock for this process. 1 when held, until the process ends or the lock is let go;
// 0 when another run holds it or it cannot be taken, with the line to show in `refusal`.
// Taking a lock this process holds already gives 1.
int HoldGameFolder(std::string* refusal);
// Whether this process holds the lock: what lets start-up remove leftovers of stopped saves,
// which no other run may be writing.
bool HoldsGameFolder();
// Lets the lock go (for tests; a run keeps it to its end).
void ReleaseGameFolder();
