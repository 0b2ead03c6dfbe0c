// A small in-memory catalogue and ship for the store, counter, ray, sub-voxel and lighting
// tests. The catalogue globals are saved and restored around every test.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/log.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"

// Component indices of the fixture catalogue.
enum FixtureComponent : uint16_t {
  CubeComponent = 1,       // every voxel opaque (kind 255)
  LampComponent = 2,       // a full cube that emits light (200, 100, 50)
  CubeVariant = 3,         // variant of the cube (baseLink -2)
  DebugComponent = 4,      // kind "debug"
  DebugVariant = 5,        // variant of the debug base
  SingleAnimComponent = 6, // kind "singleanim"
  RemovableComponent = 7,  // typeId 9
  HalfComponent = 8,       // only picture layers i < 8 filled
  TintComponent = 9,       // every voxel kind 254 (material colour)
  GlassComponent = 10,     // every voxel kind 250
  FirstFrameComponent = 11,  // followed by an animation frame with a negative baseLink
  FrameComponent = 12,       // kind "animation", baseLink -1
  FixtureComponentCount = 13,  // N + 1: index of the terminator
};

enum FixtureMaterial : uint16_t {
  SteelMaterial = 1,  // opaque
  GlassMaterial = 2,  // opacity 128
  FixtureMaterialCount = 3,
};

// The number of present blocks a ship holds.
inline int CountPresent(const Ship& ship) {
  int count = 0;
  ForEachPresentBlock(ship, [&count](const Block&, GraphicBlock*, CellIndices) { ++count; });
  return count;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SaveCatalogue();
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    BuildCatalogue();
    InitEmptyShip(ship_, 0);
  }

  void TearDown() override {
    DestroyShip(ship_);
    FreeInstalledCatalogue();
    RestoreCatalogue(saved_);
  }

  static void FillPicture(Component& c, uint8_t kind, int layers = 16) {
    c.graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
    for (int index = 0; index < layers * 256; ++index) c.graphic->voxels[index].kind = kind;
  }

  void BuildCatalogue() {
    InstallEmptyCatalogue(FixtureComponentCount, FixtureMaterialCount);
    Materials[SteelMaterial].id = 1;
    Materials[SteelMaterial].opacity = 255;
    Materials[GlassMaterial].id = 2;
    Materials[GlassMaterial].opacity = 128;

    auto define = [](uint16_t index, uint16_t typeId, const char* kind, int8_t baseLink) {
      Component& c = Components[index];
      c.typeId = typeId;
      strcpy(c.kind, kind);
      c.baseLink = baseLink;
      FillPicture(c, 255);
      return &c;
    };
    define(CubeComponent, 1, "block", 0);
    Component* lamp = define(LampComponent, 2, "light", 0);
    lamp->lightR = 200;
    lamp->lightG = 100;
    lamp->lightB = 50;
    define(CubeVariant, 3, "block", -2);
    define(DebugComponent, 4, "debug", 0);
    define(DebugVariant, 5, "debug", -1);
    define(SingleAnimComponent, 6, "singleanim", 0);
    define(RemovableComponent, 9, "block", 0);
    Component* half = define(HalfComponent, 10, "block", 0);
    free(half->graphic);
    FillPicture(*half, 255, 8);
    Component* tint = define(TintComponent, 11, "block", 0);
    free(tint->graphic);
    FillPicture(*tint, 254);
    Component* glass = define(GlassComponent, 12, "block", 0);
    free(glass->graphic);
    FillPicture(*glass, 250);
    define(FirstFrameComponent, 13, "block", 0);
    define(FrameComponent, 14, "animation", -1);
  }

  // Writes a block straight into the tree (levels allocated, origins set), no side effects.
  Block* Put(int x, int y, int z, uint16_t component = CubeComponent, uint16_t material = SteelMaterial,
             uint8_t state = Intact, uint8_t facing = FacePlusY) {
    CellRef cell;
    CellIndices at = CellIndicesOf(x, y, z);
    EXPECT_EQ(1, EnsureCellLevels(ship_, at, &cell, nullptr));
    Block block{};
    block.material = material;
    block.component = component;
    block.temperature = WrittenTemperature;
    SetBlockState(&block, state);
    SetBlockFacing(&block, facing);
    *cell.block = block;
    SetBlockOrigins(at.mega, at.super, at.chunk, at.block, ship_);
    return cell.block;
  }

  GraphicBlock* GraphicAt(int x, int y, int z) {
    CellRef cell;
    if (FindCellSilent(ship_, x, y, z, &cell) < EmptyBlock) return nullptr;
    return cell.graphic;
  }

  std::string Log() const { return ReadFile("errors.txt"); }

  FreshDirectory directory_;
  Ship ship_;

 private:
  SavedCatalogue saved_{};
};
