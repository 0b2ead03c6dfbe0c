// Fuzzes the binary ship file reader with raw file bytes (the form a game server sends), then
// rebuilds the derived data of whatever blocks it applied. Inputs that start as a gzip stream
// go through the saved-file path instead, inflating included.
#include <sys/stat.h>

#include "fuzz_support.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  mkdir("saves", 0755);
  InstallFuzzCatalogue();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ship ship;
  InitEmptyShip(ship, 0);
  ShipFileReport report{};
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    WriteFuzzFile("saves/f.hvb", data, size);
    LoadBinaryShipFileReport(ship, "saves/f.hvb", ShipReadBlocks, false, &report);
    DestroyShip(ship);
    return 0;
  }
  // The first byte picks the mode and the extent, so that the name-only read and bytes that
  // stop at damage are covered too.
  const ShipFileReadMode mode = size > 0 && (data[0] & 0x80) ? ShipReadNameOnly : ShipReadBlocks;
  const ShipFileExtent extent = size > 0 && (data[0] & 0x40) ? ShipBytesUpToDamage : ShipBytesWhole;
  if (ApplyShipFileBytes(ship, data, size, mode, extent, "fuzz input", &report)) {
    RebuildDerivedShipData(ship);
  }
  DestroyShip(ship);
  return 0;
}
