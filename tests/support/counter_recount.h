// Recounting a ship's activity counters from its blocks, for the tests that check every level's
// counts stay true after placing, removing, damaging and heating blocks.
#pragma once
#include "ship/components.h"
#include "ship/counters.h"
#include "ship/ship.h"

// The four activity kinds, and whether a present block counts for one of them.
inline constexpr ActivityKind AllActivityKinds[] = {ActivityTemp, ActivityRmv, ActivityAnim,
                                                    ActivityDmg};

inline bool BlockCountsFor(const Block& block, ActivityKind kind) {
  switch (kind) {
    case ActivityTemp: return block.flags & TempUnStable;
    case ActivityRmv: return IsRemovableComponent(block.component);
    case ActivityAnim: return IsAnimatedComponent(block.component);
    default: return BlockStateOf(block.flags) == Damaged;
  }
}

// Recounts every level's activity counts from the blocks; returns how many counts differ.
inline int CountCounterMismatches(const Ship& ship) {
  int mismatches = 0;
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return 0;
  for (ActivityKind kind : AllActivityKinds) {
    int megasActive = 0;
    for (int mi = 0; mi < LevelEntries; ++mi) {
      SuperChunk* supers = SuperChunkTable(megas[mi]);
      int supersActive = 0;
      for (int si = 0; supers && si < LevelEntries; ++si) {
        Chunk* chunks = ChunkTable(supers[si]);
        int chunksActive = 0;
        for (int ci = 0; chunks && ci < LevelEntries; ++ci) {
          Block* blocks = BlockTable(chunks[ci]);
          int counted = 0;
          for (int bi = 0; blocks && bi < LevelEntries; ++bi)
            if (IsPresent(blocks[bi]) && BlockCountsFor(blocks[bi], kind)) ++counted;
          if (ActivityCount(chunks[ci].counters, kind) != counted) ++mismatches;
          if (counted) ++chunksActive;
        }
        if (chunks && ActivityCount(supers[si].counters, kind) != chunksActive) ++mismatches;
        if (chunksActive) ++supersActive;
      }
      if (ActivityCount(megas[mi].counters, kind) != supersActive) ++mismatches;
      if (supersActive) ++megasActive;
    }
    if (ActivityCount(ship.counters, kind) != megasActive) ++mismatches;
  }
  return mismatches;
}
