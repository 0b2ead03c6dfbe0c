// A small in-memory catalogue (full and partial occluders, a lamp, animated, removable and
// see-through components, the phase-change forms and the asteroid rocks) and an empty ship,
// for the placement, statistics, debris, heat and asteroid tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/options.h"
#include "ship/components.h"
#include "ship/counters.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"

// These values index the Components table, and MakeBlock stores them as block.component. Slot 0 is
// never defined here. The rocks take 13 to 17, so the count is 13 + 5 = 18; a new component must
// be added before the count and given its own Define call.
enum PlacementComponent : uint16_t {
  Cube = 1,         // typeId 2: a full occluder
  Lamp = 2,         // typeId 3, light (200, 100, 50)
  Panel = 3,        // typeId 1: occludes partly
  Spinner = 4,      // kind "singleanim"
  Removable = 5,    // typeId 9
  FirstFrame = 6,   // followed by an animation frame
  Frame = 7,        // kind "animation", baseLink -1
  Window = 8,       // typeId 21: never occludes
  Core = 9,         // typeId 10
  Melt800 = 10,
  Solid900 = 11,
  Phase850 = 12,
  FirstRock = 13,   // typeIds 215..219
  PlacementComponentCount = 18,  // N + 1
};

// Indices 3 and 4 have no name, but BuildCatalogue still fills them with the default opacity 255
// and density 10.
enum PlacementMaterial : uint16_t {
  Steel = 1,  // opaque, density 100
  Glass = 2,  // opacity 128
  Rock = 5,   // opaque, density 30
  PlacementMaterialCount = 6,
};

// The four activity kinds, and whether a present block counts for one of them.
inline constexpr ActivityKind AllActivityKinds[] = {ActivityTemp, ActivityRmv, ActivityAnim,
                                                    ActivityDmg};

// The caller must have checked IsPresent first. Two kinds are read from the block's flags, the
// other two from the catalogue entry of its component, so the catalogue must be installed. The
// default branch serves ActivityDmg.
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
  // A chunk counts blocks, but the levels above count their active children. Two spinners in one
  // chunk give ActivityAnim 2 for the chunk and 1 each for its super chunk, its mega chunk and the
  // ship.
  int mismatches = 0;
  MegaChunk* megas = MegaChunkTable(ship);
  if (!megas) return 0;
  for (ActivityKind kind : AllActivityKinds) {
    int megasActive = 0;
    for (int mi = 0; mi < LevelEntries; ++mi) {
      SuperChunk* supers = SuperChunkTable(megas[mi]);
      int supersActive = 0;
      // A table that is not allocated skips its loop and leaves the tally at 0, so the mega
      // chunk's own count is still compared, with 0.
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

class PlacementTest : public ::testing::Test {
 protected:
  // The catalogue and the options are globals, so the old tables and rock index are saved before
  // BuildCatalogue replaces them. The log path is set before the log is opened.
  void SetUp() override {
    saved_ = SaveCatalogue();
    savedRock_ = RockComponentIndex;
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    Options.ExperimentalLight = 0;
    Options.PhotoMode = 0;
    Options.ExplosionScale = 4.0f;
    Options.ExplosionBounce = 1;
    Options.ExplosionFade = 12;
    BuildCatalogue();
    InitEmptyShip(ship_, 0);
  }

  void TearDown() override {
    // The ship goes first, while its catalogue still exists. The test's catalogue is then freed
    // while it is the installed one; restoring first would make FreeCatalogue act on the saved
    // tables.
    DestroyShip(ship_);
    FreeCatalogue();
    RestoreCatalogue(saved_);
    RockComponentIndex = savedRock_;
    Options.ExperimentalLight = 0;
    Options.PhotoMode = 0;
  }

  static void FreeCatalogue() { FreeInstalledCatalogue(); }

  // The graphic is allocated anew on each call, so defining one index twice would lose the first
  // allocation. The kind text must fit the field with its terminator. The returned reference lets
  // a caller set further fields, as for the lamp's light.
  static Component& Define(uint16_t index, uint16_t typeId, const char* kind, uint8_t fill = 100,
                           int8_t baseLink = 0) {
    Component& c = Components[index];
    c.typeId = typeId;
    strcpy(c.kind, kind);
    c.baseLink = baseLink;
    c.fillPercent = fill;
    c.graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
    for (auto& voxel : c.graphic->voxels) voxel.kind = 255;
    return c;
  }

  static void BuildCatalogue() {
    InstallEmptyCatalogue(PlacementComponentCount, PlacementMaterialCount);
    for (int i = 1; i < PlacementMaterialCount; ++i) {
      Materials[i].id = i;
      Materials[i].opacity = 255;
      Materials[i].density = 10;
      Materials[i].conductivity = 2;
      Materials[i].heatCapacity = 1;
      Materials[i].transitionTemp800 = 1000;
      Materials[i].transitionTemp850 = 2000;
    }
    // These lines must follow the loop, which would otherwise put back density 10 and opacity 255.
    Materials[Steel].density = 100;
    Materials[Steel].red = 200;
    Materials[Steel].green = 100;
    Materials[Steel].blue = 50;
    Materials[Glass].opacity = 128;
    Materials[Rock].density = 30;

    Define(Cube, 2, "block");
    Component& lamp = Define(Lamp, 3, "light", 50);
    lamp.lightR = 200;
    lamp.lightG = 100;
    lamp.lightB = 50;
    Define(Panel, 1, "block", 50);
    Define(Spinner, 6, "singleanim");
    Define(Removable, 9, "block");
    Define(FirstFrame, 30, "block");
    Define(Frame, 31, "animation", 100, -1);
    Define(Window, 21, "block");
    Define(Core, 10, "block");
    Define(Melt800, 800, "block");
    Define(Solid900, 900, "block");
    Define(Phase850, 850, "block");
    for (int i = 0; i < 5; ++i) Define(static_cast<uint16_t>(FirstRock + i), static_cast<uint16_t>(215 + i), "block");
    RockComponentIndex = FirstRock;
  }

  // Tests that expect WrittenTemperature in the stored block start from the 123 set here.
  static Block MakeBlock(uint16_t component, uint16_t material = Steel, uint8_t state = Intact,
                         uint8_t facing = FacePlusY) {
    Block block{};
    block.material = material;
    block.component = component;
    block.temperature = 123;
    SetBlockState(&block, state);
    SetBlockFacing(&block, facing);
    return block;
  }

  // The search result is dropped. The fields start out null, so callers that are not sure of the
  // cell must check the pointers, as VisibilityAt does.
  CellRef Cell(int x, int y, int z) {
    CellRef cell{};
    FindCellSilent(ship_, x, y, z, &cell);
    return cell;
  }

  // A cell with no graphic block gives 0xFF instead of a null access.
  uint8_t VisibilityAt(int x, int y, int z) {
    CellRef cell = Cell(x, y, z);
    return cell.graphic ? VisibilityOf(*cell.graphic) : 0xFF;
  }

  // The file is read again on each call, so a search also finds messages from earlier steps of the
  // same test.
  std::string Log() const { return ReadFile("errors.txt"); }

  FreshDirectory directory_;
  Ship ship_;

 private:
  SavedCatalogue saved_{};
  uint16_t savedRock_ = 0;
};
