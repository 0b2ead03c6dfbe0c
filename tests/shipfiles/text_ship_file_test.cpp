#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "ship/lighting.h"
#include "ship/placement.h"
#include "ship/stats.h"
#include "ship/store_fixture.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"
#include "shipfiles/text_ship_file.h"

namespace {

std::string InflateText(const std::string& path) {
  std::vector<uint8_t> out;
  EXPECT_EQ(1, ReadGzFile(path.c_str(), 1 << 24, &out)) << path;
  return std::string(out.begin(), out.end());
}

void WriteGzText(const std::string& path, const std::string& text) {
  std::vector<uint8_t> packed;
  ASSERT_EQ(1, GzipBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &packed));
  WriteFile(path, std::string(packed.begin(), packed.end()));
}

// The header the writer lays out, with a name and the two side-file flags.
std::string HeaderText(const char* name, int lighting = 0, int cache = 0) {
  return std::string("Version 2\nStringSection 1\nName ") + name + "\nIntSection 1\nLightingCurrent " +
         std::to_string(lighting) + "\nCacheCurrent " + std::to_string(cache) +
         "\nFloatSection 1\nComScruffiness 0.250000\nMatScruffiness 0.500000\nMainSection 1\n";
}

const char* Terminator = "0 0 0 0 0 0 0 0 0 0 0 0\n";

class TextShipFileTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    MakeDirectory("saves");
    MakeDirectory("cache");
    // Blocks weigh something, so the centre of mass is where the blocks are.
    for (int i = 0; i < FixtureMaterialCount; ++i) Materials[i].density = 100;
    for (int i = 0; i < FixtureComponentCount; ++i) Components[i].fillPercent = 100;
    memset(&loaded_, 0, sizeof loaded_);
    InitShip(loaded_, 1);
    AllocateMegaChunkTable(loaded_);
  }
  void TearDown() override {
    DestroyShip(loaded_);
    StoreTest::TearDown();
  }
  int Load(const std::string& text, const char* name = "Test.hvt") {
    WriteGzText(std::string("saves/") + name, text);
    return LoadTextShipFile(loaded_, name, 0, 0, 0);
  }
  const Block* At(const Ship& ship, int x, int y, int z) {
    CellRef cell;
    if (FindCellSilent(ship, x, y, z, &cell) != BlockFound) return nullptr;
    return cell.block;
  }
  GraphicBlock* GraphicOf(Ship& ship, int x, int y, int z) {
    CellRef cell;
    if (FindCellSilent(ship, x, y, z, &cell) != BlockFound) return nullptr;
    return cell.graphic;
  }
  Ship loaded_;
};

TEST_F(TextShipFileTest, WriterLaysOutItsSectionsAndBlockLines) {
  Block* b = Put(12, 3, 45, LampComponent, GlassMaterial, Damaged, FaceMinusZ);
  SetBlockSpin(b, 1);
  free(ship_.name);
  ship_.name = CopyString("Blue Whale");
  ship_.ComScruffiness = 0.25f;
  ship_.MatScruffiness = 0.5f;
  ASSERT_EQ(1, SaveTextShipFile(ship_, "Whale", false, false, false));
  // chunk 401, block 532; state 1, facing 3, material id 2, type id 2, no lights or points, spin 1
  EXPECT_EQ(HeaderText("Blue Whale") + "0 0 401 532 2 2 1 3 2 2 0 0 1\n" + Terminator,
            InflateText("saves/Whale.hvt"));
  EXPECT_NE(std::string::npos, Log().find("info: Successfully saved file! \n"));

  ASSERT_EQ(1, LoadTextShipFile(loaded_, "Whale.hvt", 0, 0, 0));
  EXPECT_STREQ("Blue Whale", loaded_.name);  // the blank survives
  EXPECT_STREQ("Whale", loaded_.fileName);
  EXPECT_FLOAT_EQ(0.25f, loaded_.ComScruffiness);
  EXPECT_FLOAT_EQ(0.5f, loaded_.MatScruffiness);
  const Block* read = At(loaded_, 12, 3, 45);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(Intact, BlockStateOf(read->flags));
  EXPECT_EQ(FaceMinusZ, BlockFacingOf(read->flags));  // a version line: facings as stored
  EXPECT_EQ(1, BlockSpinOf(read->flags));
  EXPECT_EQ(LampComponent, read->component);
  EXPECT_NE(std::string::npos, Log().find("info: Successfully loaded file! \n"));
  EXPECT_EQ(std::string::npos, Log().find("Found old format section"));
  // Placed by its centre of mass, each axis by its own centre (x 12, y 3, z 45).
  ASSERT_NE(nullptr, loaded_.stats);
  EXPECT_EQ(-120000, loaded_.posX);
  EXPECT_EQ(-30000, loaded_.posY);
  EXPECT_EQ(-450000, loaded_.posZ);
}

TEST_F(TextShipFileTest, SideFilesCarryLightsAndMeshesAcrossALoad) {
  Put(5, 5, 5, LampComponent);
  Put(6, 5, 5, CubeComponent);
  RecomputeOriginsAndGraphicBlocks(ship_);
  RelightShip(ship_);
  // A hand-made cached mesh of two points on the cube.
  GraphicBlock* g = GraphicAt(6, 5, 5);
  ASSERT_NE(nullptr, g);
  uint8_t* points = static_cast<uint8_t*>(calloc(3, 6));
  uint8_t* colours = static_cast<uint8_t*>(calloc(3, 4));
  points[0] = 1; points[4] = 0x10;   // slot 16
  points[6] = 2; points[10] = 0x20;  // slot 32
  colours[0] = 9; colours[7] = 255;
  EnsureGraphicDetail(g)->opaquePoints = reinterpret_cast<MeshPoint*>(points);
  EnsureGraphicDetail(g)->opaqueColours = colours;
  EnsureGraphicDetail(g)->opaqueCount = 2;
  int lampLights = LightCountOf(*GraphicAt(5, 5, 5));
  ASSERT_GE(lampLights, 1);
  ASSERT_EQ(1, SaveTextShipFile(ship_, "Lit.hvt", true, true, true));
  // The side files are named after the file they belong to, not the ship's old file name.
  EXPECT_FALSE(FileExists("cache/Default.hlc"));
  std::string lights = InflateText("cache/Lit.hlc");
  EXPECT_EQ(7u * (lampLights + LightCountOf(*g)), lights.size());
  EXPECT_EQ(20u, InflateText("cache/Lit.hmc").size());

  ASSERT_EQ(1, LoadTextShipFile(loaded_, "Lit.hvt", 0, 0, 0));
  EXPECT_EQ(std::string::npos, Log().find("Lighting file problem"));
  GraphicBlock* cube = GraphicOf(loaded_, 6, 5, 5);
  ASSERT_NE(nullptr, cube);
  ASSERT_EQ(2, GraphicDetailOf(cube)->opaqueCount);
  ASSERT_NE(nullptr, GraphicDetailOf(cube)->opaquePoints);
  EXPECT_EQ(0, memcmp(points, GraphicDetailOf(cube)->opaquePoints, 12));
  EXPECT_EQ(0, memcmp(colours, GraphicDetailOf(cube)->opaqueColours, 8));
  EXPECT_EQ(LightCountOf(*g), LightCountOf(*cube));
  EXPECT_EQ(lampLights, LightCountOf(*GraphicOf(loaded_, 5, 5, 5)));
  EXPECT_EQ(2, loaded_.lightRecordCounter);
  EXPECT_EQ(1, loaded_.cacheRecordCounter);
}

// A load with both side files gives every cell its cached mesh, and the visibility pass that
// follows leaves those meshes clean, so the scene builder draws them instead of rebuilding.
// A later pass marks a mesh dirty only where the class changes.
TEST_F(TextShipFileTest, CachedMeshesStayCleanUntilTheirClassChanges) {
  const int cells[][3] = {{5, 5, 5}, {6, 5, 5}, {10, 5, 5}};
  Put(5, 5, 5, LampComponent);
  Put(6, 5, 5);
  Put(10, 5, 5);
  RecomputeOriginsAndGraphicBlocks(ship_);
  RelightShip(ship_);
  for (const auto& c : cells) {
    GraphicBlock* g = GraphicAt(c[0], c[1], c[2]);
    ASSERT_NE(nullptr, g);
    EnsureGraphicDetail(g)->opaquePoints = static_cast<MeshPoint*>(calloc(2, 6));
    EnsureGraphicDetail(g)->opaqueColours = static_cast<uint8_t*>(calloc(2, 4));
    EnsureGraphicDetail(g)->opaqueCount = 1;
  }
  ASSERT_EQ(1, SaveTextShipFile(ship_, "Kept.hvt", true, true, true));

  ASSERT_EQ(1, LoadTextShipFile(loaded_, "Kept.hvt", 0, 0, 0));
  EXPECT_EQ(std::string::npos, Log().find("Cache file problem"));
  for (const auto& c : cells) {
    SCOPED_TRACE(c[0]);
    GraphicBlock* g = GraphicOf(loaded_, c[0], c[1], c[2]);
    ASSERT_NE(nullptr, g);
    ASSERT_TRUE(HasMesh(*g));
    EXPECT_EQ(Visible, VisibilityOf(*g));
    EXPECT_EQ(0, g->flags & GraphicMeshDirty);
  }

  // Boxing the cube at (6, 5, 5) in changes its class, which marks it and its neighbours (the
  // lamp among them); the cube at (10, 5, 5) is not near the change and stays clean.
  Block cube{};
  cube.component = CubeComponent;
  cube.material = SteelMaterial;
  SetBlockState(&cube, Intact);
  SetBlockFacing(&cube, FacePlusY);
  for (const auto& n : {std::array<int, 3>{7, 5, 5}, {6, 4, 5}, {6, 6, 5}, {6, 5, 4}, {6, 5, 6}})
    ASSERT_EQ(1, SetBlockRaw(cube, n[0], n[1], n[2], loaded_));
  RecomputeOriginsAndGraphicBlocks(loaded_);
  RecomputeAllVisibility(loaded_);
  GraphicBlock* boxed = GraphicOf(loaded_, 6, 5, 5);
  EXPECT_NE(Visible, VisibilityOf(*boxed));
  EXPECT_NE(0, boxed->flags & GraphicMeshDirty);
  EXPECT_NE(0, GraphicOf(loaded_, 5, 5, 5)->flags & GraphicMeshDirty);
  EXPECT_EQ(0, GraphicOf(loaded_, 10, 5, 5)->flags & GraphicMeshDirty);
}

TEST_F(TextShipFileTest, ShortOrBadSideFilesAreDroppedAndTheShipRelit) {
  // Two lit blocks announce 2 lights each; the side file holds less, or holds lights no cell
  // can have. Either way the lights are recomputed: the lamp lights both cells.
  std::string text = HeaderText("Short", 1, 1) + "0 0 0 5 1 2 2 1 1 2 2 3 0\n" + "0 0 0 6 1 1 2 1 1 1 2 0 0\n" + Terminator;
  struct Case {
    const char* what;
    std::string lights;
    std::string mesh;
  } cases[] = {
      {"short", std::string(10, '\0'), std::string(5, '\0')},
      {"out of range", std::string("\x40\0\0\x01\x01\x01\0", 7) + std::string(21, '\0'), std::string(30, '\x7f')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DestroyShip(loaded_);
    memset(&loaded_, 0, sizeof loaded_);
    InitShip(loaded_, 1);
    AllocateMegaChunkTable(loaded_);
    InitErrorLog();
    WriteGzText("cache/Test.hlc", c.lights);
    WriteGzText("cache/Test.hmc", c.mesh);
    ASSERT_EQ(1, Load(text));
    EXPECT_NE(std::string::npos, Log().find("The lighting side file is short or damaged"));
    EXPECT_NE(std::string::npos, Log().find("The mesh-cache side file is short or damaged"));
    GraphicBlock* lamp = GraphicOf(loaded_, 5, 0, 0);
    GraphicBlock* cube = GraphicOf(loaded_, 6, 0, 0);
    ASSERT_TRUE(lamp && cube);
    EXPECT_EQ(1, LightCountOf(*lamp));
    EXPECT_EQ(1, LightCountOf(*cube));
    EXPECT_EQ(0, lamp->lights[0].dx);
    EXPECT_EQ(-1, cube->lights[0].dx);
    EXPECT_FALSE(HasMesh(*lamp));
  }
}

TEST_F(TextShipFileTest, RemapsMovedCatalogueEntriesByIdentifier) {
  // Stored indices that no longer hold the stored ids: material id 2 is now index 2 (stored 1),
  // component type id 9 is now index 7 (stored 3). Unknown type ids become type id 6.
  std::string text = HeaderText("Moved") + "0 0 0 1 1 3 2 1 2 9 0 0 0\n" +
                     "0 0 0 2 1 3 2 1 2 9 0 0 0\n" + "0 0 0 3 1 1 2 1 1 777 0 0 0\n" +
                     "0 0 0 4 1 1 2 1 5555 1 0 0 0\n" + Terminator;
  ASSERT_EQ(1, Load(text));
  const Block* moved = At(loaded_, 1, 0, 0);
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ(GlassMaterial, moved->material);
  EXPECT_EQ(RemovableComponent, moved->component);
  ASSERT_NE(nullptr, At(loaded_, 3, 0, 0));
  EXPECT_EQ(SingleAnimComponent, At(loaded_, 3, 0, 0)->component);
  // No material has id 5555 and none has the stand-in id 110: the block is skipped.
  EXPECT_EQ(nullptr, At(loaded_, 4, 0, 0));
  std::string log = Log();
  size_t warning = log.find("WARN: Found old format section - Loading will be slow. \n");
  ASSERT_NE(std::string::npos, warning);
  EXPECT_EQ(std::string::npos, log.find("Found old format section", warning + 10));
  EXPECT_NE(std::string::npos, log.find("*ERR: Found a block type I'm unfamilliar with."));
  EXPECT_NE(std::string::npos, log.find("*ERR: Found a Material type I'm unfamilliar with."));
}

TEST_F(TextShipFileTest, HostileLinesAreSkipped) {
  std::string text = HeaderText("Hostile") +
                     "1000 0 0 1 1 1 2 1 1 1 0 0 0\n"      // mega 1000
                     "0 0 0 -1 1 1 2 1 1 1 0 0 0\n"        // negative block
                     "0 0 99999999999999999999 1 1 1 2 1 1 1 0 0 0\n"
                     "0 0 0 1 200 1 2 1 1 1 0 0 0\n"       // index beyond the catalogue, id 1 -> kept by id
                     "0 0 0 2 1 1 2 1 1 1 13 0 0\n"        // 13 lights: lighting file unused anyway
                     "1 2 3\n"                             // too few fields
                     "0 0 0 3 1 1 2 1 1 1 0 0 9\n"         // spin 9
                     + std::string(3000, '7') + "\n" + Terminator;
  ASSERT_EQ(1, Load(text));
  ASSERT_NE(nullptr, At(loaded_, 1, 0, 0));
  EXPECT_EQ(SteelMaterial, At(loaded_, 1, 0, 0)->material);
  EXPECT_NE(nullptr, At(loaded_, 2, 0, 0));
  EXPECT_EQ(nullptr, At(loaded_, 3, 0, 0));
  EXPECT_NE(std::string::npos, Log().find("info: Error on line  6 \n"));
  EXPECT_NE(std::string::npos, Log().find("skipped 4 block lines"));
}

TEST_F(TextShipFileTest, LightCountsAboveTwelveDropTheLightingFile) {
  std::string text = HeaderText("Many", 1, 0) + "0 0 0 5 1 2 2 1 1 2 1 0 0\n" +
                     "0 0 0 6 1 1 2 1 1 1 13 0 0\n" + Terminator;
  WriteGzText("cache/Test.hlc", std::string(7 * 14, '\0'));
  ASSERT_EQ(1, Load(text));
  EXPECT_NE(std::string::npos, Log().find("The lighting side file is short or damaged"));
  GraphicBlock* cube = GraphicOf(loaded_, 6, 0, 0);
  ASSERT_NE(nullptr, cube);
  EXPECT_EQ(1, LightCountOf(*cube));  // relit: the lamp's light only
}

TEST_F(TextShipFileTest, VersionlessFilesAddOneToEveryFacingAndOldSchoolSkipsItsFirstLine) {
  // The last line's facing is the largest figure a line can hold: one more would not fit.
  ASSERT_EQ(1, Load("StringSection 1\nName Old\nMainSection 1\n0 0 0 1 1 1 2 2 1 1\n"
                    "0 0 0 4 1 1 2 9223372036854775807 1 1\n"));
  EXPECT_EQ(nullptr, At(loaded_, 4, 0, 0));
  ASSERT_NE(nullptr, At(loaded_, 1, 0, 0));
  EXPECT_EQ(3, BlockFacingOf(At(loaded_, 1, 0, 0)->flags));
  EXPECT_STREQ("Old", loaded_.name);
  EXPECT_NE(std::string::npos, Log().find("WARN: Older ship. Will need to do block translations \n"));
  EXPECT_NE(std::string::npos, Log().find("info: File may be loaded successfully. \n"));

  InitErrorLog();
  DestroyShip(loaded_);
  memset(&loaded_, 0, sizeof loaded_);
  InitShip(loaded_, 1);
  AllocateMegaChunkTable(loaded_);
  ASSERT_EQ(1, Load("0 0 0 1 1 1 2 2 1 1\n0 0 0 2 1 1 2 4 1 1\n", "School.hvt"));
  EXPECT_NE(std::string::npos, Log().find("Old school file!"));
  EXPECT_EQ(nullptr, At(loaded_, 1, 0, 0));  // the first line is never applied
  ASSERT_NE(nullptr, At(loaded_, 2, 0, 0));
  EXPECT_EQ(5, BlockFacingOf(At(loaded_, 2, 0, 0)->flags));
}

TEST_F(TextShipFileTest, HeaderWithoutMainSectionReadsToTheEnd) {
  ASSERT_EQ(1, Load("Version 2\nName x\n"));
  EXPECT_NE(std::string::npos, Log().find("*ERR: Corrupted save file \n"));
  EXPECT_NE(std::string::npos, Log().find("File may be loaded successfully."));
}

TEST_F(TextShipFileTest, CorruptTerminatorFailsAndAddingLeavesNoHalfShip) {
  std::string text = HeaderText("Corrupt") + "0 0 0 1 1 1 2 1 1 1 0 0 0\n" + "5 0 0 0 0 0 0 0 0 0 0 0\n";
  EXPECT_EQ(0, Load(text));
  EXPECT_NE(std::string::npos, Log().find("*ERR: Save file appears corrupted. \n"));

  ShipListRecord saved = ShipList;
  InitShipList(ShipList);
  AddShipFromTextFile(ShipList, "Test.hvt", 0, 0, 0);
  EXPECT_EQ(0, ShipList.count);
  AddShipFromTextFile(ShipList, "Missing.hvt", 0, 0, 0);
  AddShipFromTextFile(ShipList, "../Test.hvt", 0, 0, 0);
  EXPECT_EQ(0, ShipList.count);
  WriteGzText("saves/Good.hvt", HeaderText("Good") + "0 0 0 1 1 1 2 1 1 1 0 0 0\n" + Terminator);
  AddShipFromTextFile(ShipList, "Good.hvt", 0, 0, 0);
  ASSERT_EQ(1, ShipList.count);
  EXPECT_STREQ("Good", ShipList.ships[0].name);
  // Centre x 1 → -10000, then + size/2 x 10000 + 30000.
  EXPECT_EQ(-10000 + 5000 + 30000, ShipList.ships[0].posX);
  for (int i = 0; i < ShipList.count; ++i) DestroyShip(ShipList.ships[i]);
  free(ShipList.ships);
  FreeShipListAux(ShipList);
  ShipList = saved;
}

TEST_F(TextShipFileTest, LongNamesAreCutAndControlCharactersNeverReachTheHeader) {
  std::string longName(100, 'q');
  ASSERT_EQ(1, Load(HeaderText(longName.c_str()) + Terminator));
  EXPECT_EQ(std::string(64, 'q'), loaded_.name);
  free(ship_.name);
  ship_.name = CopyString("two\nlines");
  ASSERT_EQ(1, SaveTextShipFile(ship_, "Ctl", false, false, false));
  EXPECT_NE(std::string::npos, InflateText("saves/Ctl.hvt").find("\nName two lines\nIntSection"));
}

TEST_F(TextShipFileTest, OldPlatingTranslationFollowsTheTable) {
  // A catalogue of plating rows: index i with baseLink L.
  Component* table = static_cast<Component*>(calloc(12, sizeof(Component)));
  Component* saved = Components;
  uint16_t savedCount = ComponentCount;
  Components = table;
  ComponentCount = 11;
  const int8_t links[11] = {0, 0, -1, -2, -3, -4, 0, -2, 0, 0, -7};
  for (int i = 0; i < 11; ++i) Components[i].baseLink = links[i];
  struct Case {
    uint16_t component;
    uint8_t facing;
    uint8_t expectFacing, expectSpin;
    uint16_t expectComponent;
  } cases[] = {
      {3, 2, 3, 1, 1},   // L -2, F 2 -> 3 spin 1; index 3 + -2
      {4, 3, 1, 2, 1},   // L -3, F 3 -> 1 spin 2; index 4 + -3
      {5, 4, 1, 0, 2},   // L -4, F 4 -> 1 spin 0; index 5 + -4 + 1
      {5, 1, 1, 0, 2},   // L -4, F 1 unchanged
      {6, 5, 1, 3, 2},   // next is -2: lowered to 5 (L' -4): 5 - 4 + 1; F 5 -> 1 spin 3
      {8, 6, 3, 2, 8},   // L 0, next not -2: F 6 -> 3 spin 2
      {10, 3, 3, 0, 4},  // L -7, F 3 -> 3 spin 0; index 10 - 7 + 1
      {8, 7, 7, 0, 8},   // facing outside 1..6: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component * 10 + c.facing);
    uint16_t component = c.component;
    uint8_t facing = c.facing, spin = 0;
    EXPECT_EQ(1, TranslateOldPlating(&component, &facing, &spin));
    EXPECT_EQ(c.expectFacing, facing);
    EXPECT_EQ(c.expectSpin, spin);
    EXPECT_EQ(c.expectComponent, component);
  }
  uint16_t outside = 40;
  uint8_t facing = 1, spin = 0;
  EXPECT_EQ(0, TranslateOldPlating(&outside, &facing, &spin));
  Components = saved;
  ComponentCount = savedCount;
  free(table);
}

TEST_F(TextShipFileTest, ListsTextShipFiles) {
  WriteFile("saves/a.hvt", "x");
  WriteFile("saves/b.hvt", "x");
  WriteFile("saves/.hidden.hvt", "x");
  WriteFile("saves/c.hvb", "x");
  char* list[MaxListedTextShips + 1] = {};
  ASSERT_EQ(2, ListTextShipFiles(list));
  std::vector<std::string> names = {list[0], list[1]};
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"a.hvt", "b.hvt"}), names);
  EXPECT_STREQ("END", list[2]);
  for (char* name : list) free(name);
}

}  // namespace
