// A small in-memory catalogue and ship for the mesher and point emitter tests: pictures are
// drawn per test, blocks written straight into the ship's tree. Globals are restored after.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "core/options.h"
#include "render/mesher.h"
#include "render/point_emitters.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/ship.h"
#include "support/catalogue_fixture.h"
#include "support/test_support.h"

enum MeshMaterial : uint16_t {
  OpaqueMaterial = 1,       // colour (200, 100, 50), opacity 255
  TranslucentMaterial = 2,  // colour (40, 80, 120), opacity 128
  MeshMaterialCount = 3,
};

class MeshTest : public ::testing::Test {
 protected:
  static constexpr int ComponentRecords = 80;  // records 1..79, terminator at 80

  void SetUp() override {
    directory_ = std::make_unique<FreshDirectory>();
    ErrorLogPath = "errors.txt";
    InitErrorLog();
    saved_ = SaveCatalogue();
    savedFlashlight_ = Options.Flashlight;
    Options.Flashlight = 0;

    InstallEmptyCatalogue(ComponentRecords, MeshMaterialCount);
    SetMaterial(OpaqueMaterial, 200, 100, 50, 255);
    SetMaterial(TranslucentMaterial, 40, 80, 120, 128);
    for (int i = 1; i < ComponentRecords; ++i) {
      Components[i].typeId = static_cast<uint16_t>(i);
      Components[i].graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
      Components[i].visibleVoxels = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
      Components[i].frameDuration = 255;
    }

    InitEmptyShip(ship_, 0);
    ship_.ComScruffiness = 0.0f;
    ship_.MatScruffiness = 0.0f;
  }

  void TearDown() override {
    DestroyShip(ship_);
    FreeInstalledCatalogue();
    RestoreCatalogue(saved_);
    Options.Flashlight = savedFlashlight_;
    directory_.reset();
  }

  static void SetMaterial(uint16_t index, uint8_t r, uint8_t g, uint8_t b, uint8_t opacity) {
    SetTestMaterial(index, r, g, b, opacity);
  }

  static ComponentVoxel& Voxel(uint16_t component, int slot) {
    return Components[component].graphic->voxels[slot];
  }
  static void SetVoxel(uint16_t component, int slot, uint8_t kind, uint8_t r = 255, uint8_t g = 255,
                       uint8_t b = 255) {
    ComponentVoxel& v = Voxel(component, slot);
    v.kind = kind;
    v.red = r;
    v.green = g;
    v.blue = b;
  }
  static void Fill(uint16_t component, uint8_t kind, uint8_t r = 255, uint8_t g = 255, uint8_t b = 255) {
    for (int slot = 0; slot < ComponentGraphicSlots; ++slot) SetVoxel(component, slot, kind, r, g, b);
  }
  // Builds the visible-voxel list once the picture is drawn; sets the animation link.
  static void Finish(uint16_t component, int8_t nextFrameLink = 0) {
    Component& c = Components[component];
    memset(c.visibleVoxels, 0, sizeof(ComponentGraphic));
    BuildVisibleVoxelList(c.graphic, c.visibleVoxels, &c.visibleOpaque, &c.visibleTranslucent);
    c.nextFrameLink = nextFrameLink;
    c.frameDuration = nextFrameLink != 0 ? 17 : 255;
  }

  static Block MakeBlock(uint16_t component, uint16_t material, uint8_t facing = 1, uint8_t spin = 0,
                         uint8_t state = Intact) {
    Block block{};
    block.component = component;
    block.material = material;
    SetBlockState(&block, state);
    SetBlockFacing(&block, facing);
    SetBlockSpin(&block, spin);
    return block;
  }

  // Writes the block into the ship and returns its graphic block.
  GraphicBlock* Place(uint16_t x, uint16_t y, uint16_t z, Block block) {
    CellRef cell;
    EXPECT_EQ(EnsureCellLevels(ship_, CellIndicesOf(x, y, z), &cell, nullptr), 1);
    *cell.block = block;
    cell.graphic->x = x;
    cell.graphic->y = y;
    cell.graphic->z = z;
    return cell.graphic;
  }

  // Gives a cell a list of white lights at its own position (each reaches every sub-voxel
  // with a weight above 0.89, so two of them saturate every channel).
  static void AddWhiteLights(GraphicBlock* graphic, int count) {
    graphic->lights = static_cast<LightEntry*>(calloc(MaxLightsPerCell, sizeof(LightEntry)));
    graphic->lightCount = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) graphic->lights[i] = LightEntry{0, 0, 0, 255, 255, 255, 0};
  }

  // Finishes component 1's picture, places it in the material at (x, y, z) with two white
  // lights and meshes it; returns what the mesher returned, *graphic the cell's graphic block.
  int16_t MeshLitComponent(uint16_t material, uint16_t x, uint16_t y, uint16_t z,
                           GraphicBlock** graphic) {
    Finish(1);
    Block block = MakeBlock(1, material);
    *graphic = Place(x, y, z, block);
    AddWhiteLights(*graphic, 2);
    return Mesh(*graphic, block);
  }

  int16_t Mesh(GraphicBlock* graphic, Block block) {
    return BuildGraphicBlockMesh(block, &ship_, graphic->x, graphic->y, graphic->z, viewer_, graphic,
                                 nullptr);
  }

  Ship ship_;
  MeshViewpoint viewer_{0.0f, 0.0f, 0.0f};

 private:
  std::unique_ptr<FreshDirectory> directory_;
  SavedCatalogue saved_{};
  uint8_t savedFlashlight_ = 0;
};
