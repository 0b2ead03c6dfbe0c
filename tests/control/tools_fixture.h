// A small in-memory catalogue holding every family the placement tools index (cursor looks,
// plain and fitting blocks, airlock, door, connectors, boxes, random looks, plating with its
// corner and edge pieces), an empty ship and a fixed placement clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/placement_cells.h"
#include "core/log.h"
#include "core/options.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"

// Catalogue positions of the fixture.
enum ToolComponent : uint16_t {
  CursorNothing = 1,
  Cube = 2,          // typeId 2
  CursorPlace = 3,
  CursorBlocked = 4,
  Hollow = 5,        // typeId 5: a frame whose picture is empty (partly filled cell)
  Lamp = 6,          // typeId 70: a mounted fitting
  AirlockHead = 7,   // typeIds 20..24
  DoorHead = 12,     // typeIds 40..46
  BedHead = 19,      // typeIds 30, 31: a 1x1x2 box
  ReactorHead = 21,  // typeIds 350..357: a 2x2x2 box
  LockerHead = 29,   // typeIds 120, 121: a 1x2x1 box
  ScrapHead = 31,    // typeIds 200..211: twelve random looks
  PipeHead = 43,     // typeIds 310..313
  ConduitHead = 47,  // typeIds 340..344
  PlateHead = 52,    // typeIds 251 plate, 252 corner, 253 edge, 254..258 plates
  Ladder = 60,       // typeId 330
  ToolComponentCount = 61,  // N + 1
};

constexpr uint16_t Steel = 1;
constexpr time_t FixedSecond = 1700000000;

inline time_t FixedClock() { return FixedSecond; }

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SaveCatalogue();
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    Options.ExperimentalLight = 0;
    Options.ShowReticle = 1;
    Options.PhotoMode = 0;
    BuildCatalogue();
    InitEmptyShip(ship_, 0);
    savedClock_ = PlacementClock;
    PlacementClock = FixedClock;
  }

  void TearDown() override {
    PlacementClock = savedClock_;
    DestroyShip(ship_);
    FreeInstalledCatalogue();
    RestoreCatalogue(saved_);
  }

  static Component& Define(uint16_t index, uint16_t typeId, const char* kind, int8_t baseLink = 0,
                           bool solid = true) {
    Component& c = Components[index];
    c.typeId = typeId;
    strcpy(c.kind, kind);
    c.baseLink = baseLink;
    c.fillPercent = solid ? 100 : 1;
    c.graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
    if (solid)
      for (auto& voxel : c.graphic->voxels) voxel.kind = 255;
    return c;
  }

  static void DefineFamily(uint16_t head, uint16_t firstType, int members, const char* kind) {
    for (int n = 0; n < members; ++n)
      Define(static_cast<uint16_t>(head + n), static_cast<uint16_t>(firstType + n), kind,
             static_cast<int8_t>(-n));
  }

  static void BuildCatalogue() {
    InstallEmptyCatalogue(ToolComponentCount, 2);
    SetPlainTestMaterials(1, 2);
    Define(CursorNothing, 1, "debug");
    Define(Cube, 2, "block");
    Define(CursorPlace, 3, "debug");
    Define(CursorBlocked, 4, "debug");
    Define(Hollow, 5, "shape", 0, false);
    Define(Lamp, 70, "light");
    DefineFamily(AirlockHead, 20, 5, "airlock");
    DefineFamily(DoorHead, 40, 7, "door");
    DefineFamily(BedHead, 30, 2, "furniture");
    DefineFamily(ReactorHead, 350, 8, "machine");
    DefineFamily(LockerHead, 120, 2, "furniture");
    DefineFamily(ScrapHead, 200, 12, "block");
    DefineFamily(PipeHead, 310, 4, "pipe");
    DefineFamily(ConduitHead, 340, 5, "conduit");
    DefineFamily(PlateHead, 251, 8, "plating");
    strcpy(Components[PlateHead + 1].kind, "platingcor");
    strcpy(Components[PlateHead + 2].kind, "platingedg");
    Components[PlateHead + 2].baseLink = 0;
    Define(Ladder, 330, "fitting");
  }

  static Block MakeBlock(uint16_t component, uint8_t facing = FaceAuto, uint8_t spin = 0) {
    Block block{};
    block.material = Steel;
    block.component = component;
    SetBlockState(&block, Intact);
    SetBlockFacing(&block, facing);
    SetBlockSpin(&block, spin);
    return block;
  }

  // Puts a block straight into the ship (set-up only).
  void Put(int x, int y, int z, uint16_t component, uint8_t facing = FacePlusZ, uint8_t spin = 0) {
    ASSERT_EQ(PlaceToolBlock(MakeBlock(component, facing, spin), x, y, z, &ship_), 1);
  }

  // The block at a cell; component 0 when there is none.
  Block At(int x, int y, int z) {
    Block block{};
    if (GetBlockSilent(&block, x, y, z, ship_) != BlockFound) return Block{};
    return block;
  }
  uint16_t TypeAt(int x, int y, int z) {
    Block block = At(x, y, z);
    return block.component ? Components[block.component].typeId : 0;
  }
  uint8_t FacingAt(int x, int y, int z) { return BlockFacingOf(At(x, y, z).flags); }
  uint8_t SpinAt(int x, int y, int z) { return BlockSpinOf(At(x, y, z).flags); }

  int CountBlocks() {
    int count = 0;
    ForEachPresentBlock(ship_, [&count](Block&, GraphicBlock*, CellIndices) { ++count; });
    return count;
  }

  std::string Log() const { return ReadFile("errors.txt"); }

  FreshDirectory directory_;
  Ship ship_;

 private:
  SavedCatalogue saved_{};
  time_t (*savedClock_)() = nullptr;
};
