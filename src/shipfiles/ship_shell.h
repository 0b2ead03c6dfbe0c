// Ship shells: a lighter copy of a ship that keeps only the blocks touching an open cell,
// saved as a binary ship file cache/<file name>.hcf and swapped in for the full ship.
#pragma once
#include <cstdint>

#include "ship/ship.h"

// Bit 0 of a ship's flags: the ship's blocks were replaced by its shell.
constexpr uint8_t ShipShellFlag = 0x01;

// cache/<file name>.hcf, or empty when the file name cannot be part of a path.
const char* ShipShellPathSilent(const char* fileName, char* out, int capacity);

// Builds the shell of a ship (every present block with an open face neighbour, as an intact
// block at temperature 800) and writes it whole to cache/<file name>.hcf. Walks the tree: the
// caller holds WorldMutex or owns the ship alone. 1 written, 0 not (an older shell file stays).
int GenerateShipShell(Ship ship);
// Writes the ship itself, unchanged, to cache/<file name>.hcf; the writer's result.
int SaveShipShell(Ship ship);
// Replaces the ship's blocks by its shell. The shell is written, then loaded into a scratch
// ship; only when both succeeded are the ship's tree, names and statistics exchanged for the
// scratch ship's. On failure "Cannot generate Ship Shell" is logged and the ship is as it was.
// The caller holds WorldMutex where other threads can see the ship. 1 replaced, 0 not.
int ReplaceShipWithShell(Ship& ship);
// A full ship is replaced by its shell (the flag set on success); a ship that was replaced
// loses its chunks and the flag. 1 when the ship changed, 0 when the replacement failed.
int ToggleShipShell(Ship& ship);
