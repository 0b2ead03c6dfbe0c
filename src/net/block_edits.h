// Networked block edits: the only way player actions change blocks. Each sends its packet while
// connected to a server, then always makes the edit locally, so play is the same either way.
#pragma once
#include <cstdint>

#include "ship/block.h"
#include "ship/ship.h"

// While connected each first sends its packet with the ship's list index (an index outside
// the ship list logs "Non-existant ship specified." and sends nothing); the local edit is
// always made and its result returned. PlaceBlock with the same arguments.
int PlaceBlockNetworked(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
// RemoveBlock with the same arguments.
int RemoveBlockNetworked(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
// SetBlockComponent with the same arguments; the caller holds WorldMutex, as for the local
// edit (the send takes only the network's own leaf lock).
int SetBlockComponentNetworked(uint16_t component, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
