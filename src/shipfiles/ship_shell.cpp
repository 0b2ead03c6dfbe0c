// Ship shells: building, writing and swapping in a ship's outer blocks.
#include "shipfiles/ship_shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/log.h"
#include "ship/lighting.h"
#include "ship/placement.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

namespace {

// "cache/" and ".hcf" are as long as "saves/" and ".hvb": the binary writer's name limit.
constexpr int ShellPathCapacity = 6 + MaxSaveFileNameChars + 4 + 1;

// The low count bits of a ship's own counters follow the tree they describe.
uint16_t TakeCountBits(uint16_t kept, uint16_t from) {
  return static_cast<uint16_t>((kept & ~ActivityCountMask) | (from & ActivityCountMask));
}

// Gives the ship the scratch ship's tree, names and statistics; the ship's old ones are freed
// and the scratch record is left empty. Position, motion, flags and the asteroid mark stay.
void TakeShipContents(Ship& ship, Ship& scratch) {
  uint8_t* asteroidFlag = ship.asteroidFlag;
  ship.asteroidFlag = nullptr;
  DestroyShip(ship);
  ship.asteroidFlag = asteroidFlag;
  PublishMegaChunkTable(ship, MegaChunkTable(scratch));
  PublishMegaChunkTable(scratch, nullptr);
  ship.name = scratch.name;
  ship.fileName = scratch.fileName;
  ship.stats = scratch.stats;
  scratch.name = scratch.fileName = nullptr;
  scratch.stats = nullptr;
  ship.counters.tempCount = TakeCountBits(ship.counters.tempCount, scratch.counters.tempCount);
  ship.counters.rmvCount = TakeCountBits(ship.counters.rmvCount, scratch.counters.rmvCount);
  ship.counters.animCount = TakeCountBits(ship.counters.animCount, scratch.counters.animCount);
  ship.counters.dmgCount = TakeCountBits(ship.counters.dmgCount, scratch.counters.dmgCount);
  DestroyShip(scratch);
}

}  // namespace

const char* ShipShellPathSilent(const char* fileName, char* out, int capacity) {
  out[0] = 0;
  if (!IsShipFileName(fileName, MaxSaveFileNameChars)) return out;
  snprintf(out, static_cast<size_t>(capacity), "cache/%s.hcf", fileName);
  return out;
}

int GenerateShipShell(Ship ship) {
  char path[ShellPathCapacity];
  if (!ShipShellPathSilent(ship.fileName, path, sizeof path)[0])
    return LogError("Ship shell not saved: the ship's file name is not a usable file name");
  Ship shell;
  memset(&shell, 0, sizeof shell);
  InitShip(shell, -1);
  if (!AllocateMegaChunkTable(shell)) {
    DestroyShip(shell);
    return 0;
  }
  ReplaceText(&shell.name, ship.name);
  ReplaceText(&shell.fileName, ship.fileName);
  int stored = 1;
  ForEachPresentBlock(ship, [&](const Block& source, GraphicBlock*, CellIndices at) {
    if (!stored || !TouchesOpenCell(at.mega, at.super, at.chunk, at.block, ship)) return;
    Block block;
    memset(&block, 0, sizeof block);
    SetBlockState(&block, Intact);
    SetBlockFacing(&block, BlockFacingOf(source.flags));
    SetBlockSpin(&block, BlockSpinOf(source.flags));
    block.material = source.material;
    block.component = source.component;
    block.temperature = WrittenTemperature;
    stored = SetBlockRawByIndex(block, at.mega, at.super, at.chunk, at.block, shell);
  });
  int written = 0;
  if (stored) {
    RecomputeOriginsAndGraphicBlocks(shell);
    RelightShip(shell);
    written = WriteBinaryShipFile(shell, path);
  }
  DestroyShip(shell);
  return written;
}

int SaveShipShell(Ship ship) {
  char path[ShellPathCapacity];
  if (!ShipShellPathSilent(ship.fileName, path, sizeof path)[0])
    return LogError("Ship shell not saved: the ship's file name is not a usable file name");
  return WriteBinaryShipFile(ship, path);
}

int ReplaceShipWithShell(Ship& ship) {
  // The path is made before anything of the ship is freed.
  char path[ShellPathCapacity];
  ShipShellPathSilent(ship.fileName, path, sizeof path);
  if (!path[0] || !GenerateShipShell(ship)) return LogError("Cannot generate Ship Shell");
  Ship scratch;
  memset(&scratch, 0, sizeof scratch);
  InitShip(scratch, ship.listIndex);
  if (!AllocateMegaChunkTable(scratch) || !LoadBinaryShipFile(scratch, path, ShipReadBlocks, false)) {
    DestroyShip(scratch);
    return LogError("Cannot generate Ship Shell");
  }
  TakeShipContents(ship, scratch);
  return 1;
}

int ToggleShipShell(Ship& ship) {
  if (ship.flags & ShipShellFlag) {
    FreeShipChunks(ship);
    ship.flags = static_cast<uint8_t>(ship.flags & ~ShipShellFlag);
    return 1;
  }
  if (!ReplaceShipWithShell(ship)) return 0;
  ship.flags = static_cast<uint8_t>(ship.flags | ShipShellFlag);
  return 1;
}
