// A small fake ship world for the scene builder tests and benchmarks: an in-memory catalogue
// (opaque cube, glass, tinted cube), a ship list of our own and a camera looking down -z.
#pragma once
#include <cstdlib>
#include <cstring>

#include "control/player.h"
#include "core/options.h"
#include "core/threads.h"
#include "render/frame.h"
#include "render/matrices.h"
#include "render/scene.h"
#include "ship/components.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/ship.h"
#include "support/catalogue_fixture.h"

enum SceneComponent : uint16_t {
  SolidComponent = 1,   // every voxel opaque, colour (10, 20, 30)
  GlassPaneComponent = 2,  // every voxel translucent, alpha 100
  SceneComponentCount = 3,
};

enum SceneMaterial : uint16_t {
  RockMaterial = 1,   // (200, 100, 50), opaque
  ClearMaterial = 2,  // (100, 150, 200), opacity 128
  SceneMaterialCount = 3,
};

class SceneWorld {
 public:
  SceneWorld() {
    savedCatalogue_ = SaveCatalogue();
    savedShipList_ = ShipList;
    SetDefaultOptions();
    InitMutex(&RenderListMutex, MutexPlain);
    InstallEmptyCatalogue(SceneComponentCount, SceneMaterialCount);
    SetTestMaterial(RockMaterial, 200, 100, 50, 255);
    SetTestMaterial(ClearMaterial, 100, 150, 200, 128);
    SetComponent(SolidComponent, 2, 255, 10, 20, 30);  // type 2 hides its neighbours' faces
    SetComponent(GlassPaneComponent, 500, 100, 90, 90, 90);
    for (int i = 0; i < 2; ++i) {
      InitEmptyShip(ships_[i], i);
      ships_[i].ComScruffiness = 0;
      ships_[i].MatScruffiness = 0;
    }
    ShipList.aux = nullptr;
    ShipList.ships = ships_;
    ShipList.count = 1;
    memset(&RenderList, 0, sizeof RenderList);
    InitRenderList(&RenderList);
    CollectVisibleGraphicBlocks(&RenderList, Player{}, nullptr);  // gives the visible list its room
    player_ = Player{};
    player_.target.modeFlags = TargetHidden;
    PlaceCamera(0, 0, 0, 0, 0);
  }

  ~SceneWorld() {
    FreeRenderList(&RenderList);
    FreeGraphicBlockMesh(&PreviewGraphicBlock);
    for (Ship& ship : ships_) {
      FreeAllMeshes(ship);
      DestroyShip(ship);
    }
    FreeInstalledCatalogue();
    RestoreCatalogue(savedCatalogue_);
    ShipList = savedShipList_;
    Options.AsteroidGenerated = 0;
    const float zero[16] = {};
    PublishViewProjectionMatrix(zero);
  }

  SceneWorld(const SceneWorld&) = delete;
  SceneWorld& operator=(const SceneWorld&) = delete;

  // The player at (x, y, z) of ship 0's grid, looking with the given angles; publishes the
  // view-projection matrix the frame draw would form.
  void PlaceCamera(float x, float y, float z, float pitch, float yaw) {
    player_.body.relX = x;
    player_.body.relY = y;
    player_.body.relZ = z;
    player_.body.pitch = pitch;
    player_.body.yaw = yaw;
    float projection[16], view[16], viewProjection[16];
    MakePerspective(projection, 70.0f, 4.0f / 3.0f, 0.1f, 10000.0f);
    BuildViewRotation(view, pitch, yaw);
    MultiplyMatrices(projection, view, viewProjection);
    PublishViewProjectionMatrix(viewProjection);
  }

  static Block MakeBlock(uint16_t component, uint16_t material) {
    Block block{};
    block.component = component;
    block.material = material;
    block.temperature = WrittenTemperature;
    SetBlockState(&block, Intact);
    SetBlockFacing(&block, FacePlusZ);
    return block;
  }

  void Put(int x, int y, int z, uint16_t component = SolidComponent,
           uint16_t material = RockMaterial, int ship = 0) {
    SetBlockRaw(MakeBlock(component, material), static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                static_cast<uint16_t>(z), ships_[ship]);
  }

  // Origins, graphic block coordinates and visibility classes after the raw writes.
  void Finish(int ship = 0) {
    RecomputeOriginsAndGraphicBlocks(ships_[ship]);
    RecomputeAllVisibility(ships_[ship]);
  }

  GraphicBlock* GraphicAt(int x, int y, int z, int ship = 0) {
    CellRef cell;
    if (FindCellSilent(ships_[ship], x, y, z, &cell) != BlockFound) return nullptr;
    return cell.graphic;
  }

  Ship& ship(int i = 0) { return ships_[i]; }
  Player& player() { return player_; }

 private:
  static void SetComponent(uint16_t index, uint16_t typeId, uint8_t kind, uint8_t r, uint8_t g,
                           uint8_t b) {
    Component& c = Components[index];
    c.typeId = typeId;
    c.frameDuration = 255;
    strcpy(c.kind, "block");
    c.graphic = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
    c.visibleVoxels = static_cast<ComponentGraphic*>(calloc(1, sizeof(ComponentGraphic)));
    for (ComponentVoxel& v : c.graphic->voxels) {
      v.kind = kind;
      v.red = r;
      v.green = g;
      v.blue = b;
    }
    BuildVisibleVoxelList(c.graphic, c.visibleVoxels, &c.opaque, &c.translucent);
  }

  SavedCatalogue savedCatalogue_;
  ShipListRecord savedShipList_;
  Ship ships_[2];
  Player player_;
};
