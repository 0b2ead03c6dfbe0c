// Networked block edits: the only way player actions change blocks. Each sends its packet while
// connected to a server, then always makes the edit locally, so play is the same either way.
#pragma once
#include <cstdint>

#include "ship/block.h"
#include "ship/ship.h"

// PlaceBlock with the same arguments; returns its result.
int PlaceBlockNetworked(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
// RemoveBlock with the same arguments; returns its result.
int RemoveBlockNetworked(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
// SetBlockComponent with the same arguments; returns its result.
int SetBlockComponentNetworked(uint16_t component, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
