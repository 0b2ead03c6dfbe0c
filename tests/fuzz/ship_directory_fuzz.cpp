// Fuzzes the ship directory store's readers with raw file bytes: the first byte picks the info
// file or a super-chunk file and the read mode; a block load then rebuilds the derived data.
#include <cstdlib>

#include "fuzz_support.h"
#include "ship/ship.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_directory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterPrivateFuzzDirectory();
  InstallFuzzCatalogue();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  ++data;
  --size;
  Ship ship;
  InitEmptyShip(ship, 0);
  if (pick & 0x80) {
    ApplyShipInfoBytes(ship, data, size, "fuzz input");
    DestroyShip(ship);
    return 0;
  }
  // The file's super chunk sits at the index the first byte names.
  const uint16_t mega = pick % 7, super = static_cast<uint16_t>(pick * 13 % LevelEntries);
  MegaChunk& megaChunk = MegaChunkTable(ship)[mega];
  SuperChunk* supers = static_cast<SuperChunk*>(calloc(LevelEntries, sizeof(SuperChunk)));
  Chunk* chunks = static_cast<Chunk*>(calloc(LevelEntries, sizeof(Chunk)));
  if (!supers || !chunks) abort();
  for (int c = 0; c < LevelEntries; ++c) chunks[c].fileSlot = NoFileSlot;
  PublishSuperChunkTable(megaChunk, supers);
  PublishChunkTable(supers[super], chunks);
  const int mode = (pick & 0x40) ? DirectorySlotsOnly : DirectoryBlocks;
  SuperChunkReport report{};
  if (ApplySuperChunkBytes(supers[super], data, size, mode, "fuzz input", &report) && mode == DirectoryBlocks)
    RebuildDerivedShipData(ship);
  DestroyShip(ship);
  return 0;
}
