// Block placement and removal: the full edits of play (light, counters, temperature,
// visibility, mesh dirty bits kept true), the raw writers of loaders and the visibility classes.
#pragma once
#include <cstdint>

#include "ship/block.h"
#include "ship/ship.h"

// Occlusion class of a cell as its neighbours see it.
enum OcclusionClass : uint8_t {
  NoOccluder = 0,
  PartialOccluder = 1,
  FullOccluder = 2,
};

// The full edits. Both wait for WorldMutex (the caller must hold neither WorldMutex nor
// MovementMutex) and take TempListMutex briefly inside it.
// PlaceBlock: 1 placed, 0 outside the grid or out of memory (nothing of the cell changed).
int PlaceBlock(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
// RemoveBlock: 1 removed, 0 nothing there (silent) or outside the grid.
int RemoveBlock(uint16_t x, uint16_t y, uint16_t z, Ship& ship);
// The removal steps for a present cell, for callers that already hold WorldMutex or own the
// ship alone (ship statistics clearing the border cell). 1 removed, 0 nothing there.
int RemoveBlockUnlocked(uint16_t x, uint16_t y, uint16_t z, Ship& ship);

// Stores a block into an existing block table: the state becomes Damaged or Intact (anything
// else Intact), temperature 800, TempUnStable clear, and the Anim, Rmv and Dmg counts of the
// new content are registered. No lock, light, visibility or mesh work. 1 stored, 0 refused
// (index outside 0..999 or no block table).
int WriteBlock(Block block, uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex,
               Ship& ship);
// Loader and generator writers: create missing levels, unregister the old content, WriteBlock.
int SetBlockRaw(Block block, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
int SetBlockRawByIndex(Block block, uint16_t mega, uint16_t super, uint16_t chunk,
                       uint16_t blockIndex, Ship& ship);

// Changes the component of a present cell, keeping the Anim and Rmv counts; temperature,
// light and visibility stay. 1 changed, 0 outside the grid or no block there. The caller
// holds WorldMutex.
int SetBlockComponent(uint16_t component, uint16_t x, uint16_t y, uint16_t z, Ship& ship);
void UnregisterComponentLists(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex,
                              Ship& ship);
void WriteBlockComponent(uint16_t component, uint16_t mega, uint16_t super, uint16_t chunk,
                         uint16_t blockIndex, Ship& ship);

// Visibility. Outside the grid both print "%i %i %i :" and log "Block get attempt outside
// bounds" (the occlusion class is then NoOccluder).
uint8_t GetOcclusionClass(int x, int y, int z, const Ship& ship);
// Reclassifies a present cell from its six face neighbours and marks it and them dirty.
void UpdateBlockVisibility(int x, int y, int z, Ship& ship);
// The same, returning the cell's material conductivity (0 when no block is there).
uint16_t UpdateBlockVisibilityAlt(int x, int y, int z, Ship& ship);
// Every present cell in ascending order, at its graphic block's coordinates. The loaders run
// it over blocks that did not change, so it marks a cell and its neighbours dirty only where
// a class the cell already had changes: meshes read from a mesh cache stay clean.
void RecomputeAllVisibility(Ship& ship);
// Reclassifies the cells whose class can depend on the cell (x, y, z): two deep on each axis.
void UpdateVisibilityAround(int x, int y, int z, Ship& ship);

// Mesh dirty marks: only a cell with a mesh is marked. 1 marked, 0 no mesh or no cell.
int MarkBlockDirty(int x, int y, int z, const Ship& ship);
int MarkGraphicBlockDirty(GraphicBlock* graphic);
// The cell, then its face neighbours; coordinate 0 is never marked from its neighbour.
int MarkBlockAndNeighboursDirty(int x, int y, int z, const Ship& ship);

// Ship shell tests: an empty cell with fewer than six present face neighbours is open.
bool IsOpenCell(int x, int y, int z, const Ship& ship);
bool TouchesOpenCell(uint16_t mega, uint16_t super, uint16_t chunk, uint16_t blockIndex,
                     const Ship& ship);

// Full occluder component types: the cube-like shapes that hide a neighbour's face.
bool IsFullOccluderType(uint16_t typeId);
// Component types that never occlude (see-through fittings).
bool IsNonOccludingType(uint16_t typeId);
