// Block lighting: every present cell keeps a short list of the light sources that reach it
// (LightEntry, at most 12); casting, gathering, stripping, whole-ship clear and relight.
#pragma once
#include <cstdint>

#include "ship/block.h"

struct Ship;

// Light reaches a cell whose offset (dx, dy, dz) to the source lies in -15..16 on each axis
// (the source's 32-cell box x-16..x+15) and has FastSqrt(dx² + dy² + dz²) < 16.
constexpr int LightReachBelow = 16;  // the box starts 16 cells below the source
constexpr int LightReachAbove = 15;  // and ends 15 cells above it
bool IsInLightRange(int dx, int dy, int dz);

// Whether a component emits light (any of its light colour bytes non-zero), and the entry
// template it casts (offset 0, occluders 0). Indices outside the catalogue emit nothing.
bool ComponentEmitsLight(uint16_t component);
LightEntry ComponentLight(uint16_t component);

// Adds an entry to a cell's list. 0 outside the grid (with "Block Light attempt outside
// bounds"), no graphic block table ("Unallocated graphicblock") or a failed allocation (the
// old list is kept); 1-4 as BlockLookupResult; 5 added. A full list replaces the first of
// entries 0..10 farther than the new one, else entry 11.
uint8_t AddBlockLight(LightEntry entry, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
// Removes the first entry with the key's offset. 0 outside the grid, 1-4 as above, 5 removed,
// 6 no such entry. Later entries keep their order.
uint8_t RemoveBlockLight(LightEntry key, uint16_t x, uint16_t y, uint16_t z, Ship& ship);

// Casts a source at (x, y, z) into its box, clipped to the grid: every present cell in range
// gets an entry pointing back at the source (the source's own cell included). The template
// gives the colour and, without ExperimentalLight, the occluder byte.
void CastLight(uint16_t x, uint16_t y, uint16_t z, LightEntry light, Ship& ship);
// Removes the entries pointing at (x, y, z) from every cell of its box, clipped to the grid;
// the source's own cell only when includeSource is set.
void StripSourceLight(uint16_t x, uint16_t y, uint16_t z, Ship& ship, bool includeSource);
// Gives the cell (x, y, z) the light of every emitting source whose box holds it (box clipped
// to the grid, the cell itself skipped). With ExperimentalLight each such source is stripped
// and cast again instead, so that the cell now shadows what lies behind it.
void GatherLight(uint16_t x, uint16_t y, uint16_t z, Ship& ship);

// A list is malloc'd and has room for at least lightCount entries (a new list gets room for
// twelve; removal shrinks it to its count). Frees a cell's list and zeroes its count.
void FreeBlockLights(GraphicBlock* graphic);

int ClearAllLights(Ship& ship);  // every list freed, counts and lightRecordId zeroed; 1
int RelightShip(Ship& ship);     // casts every emitting block of the ship; 1

// Facilities: strip of (x, y, z) over its box, the cell itself included; a test cast with
// the colour (255, 255, 220).
int StripLightsAround(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
int CastTestLight(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
