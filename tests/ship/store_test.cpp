// The voxel store: addressing, lookups and their result codes, templates, origins, freeing.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ship/lighting.h"
#include "ship/ship.h"
#include "store_fixture.h"

namespace {

// Covers the four-level table tree that holds a ship's blocks: turning coordinates into indices,
// looking cells up, building levels, and freeing meshes and whole ships. Lookups walk from mega
// chunk to super chunk, chunk and block, and return a code that tells at which level the walk
// stopped. Most tests write cells through the fixture's Put and then read them back, comparing
// what a lookup overwrites in the caller's record with what it leaves. The mesh tests build frame
// chains on single graphic blocks. The last test reads the tree from a second thread while levels
// are being added.
struct AddressCase {
  int x, y, z;
  uint16_t mega, super, chunk, block;
};

TEST(StoreAddressing, DigitsSelectTheFourLevels) {
  // Each level takes one decimal digit per axis, combined as z * 100 + y * 10 + x. For 1234, 5678,
  // 9012 the thousands digits 1, 5, 9 give mega 951, the hundreds 2, 6, 0 give 62, the tens 3, 7,
  // 1 give 173 and the units 4, 8, 2 give 284.
  const AddressCase cases[] = {
      {1234, 5678, 9012, 951, 62, 173, 284},
      {0, 0, 0, 0, 0, 0, 0},
      {9999, 9999, 9999, 999, 999, 999, 999},
      {9999, 0, 0, 9, 9, 9, 9},
      {0, 9999, 0, 90, 90, 90, 90},
      {0, 0, 9999, 900, 900, 900, 900},
      {5, 40, 300, 0, 300, 40, 5},
  };
  for (const AddressCase& c : cases) {
    CellIndices at = CellIndicesOf(c.x, c.y, c.z);
    EXPECT_EQ(c.mega, at.mega) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(c.super, at.super);
    EXPECT_EQ(c.chunk, at.chunk);
    EXPECT_EQ(c.block, at.block);
    uint16_t x, y, z;
    // The way back has to restore the coordinates exactly, so no digit may be lost in the indices.
    CellCoordinatesOf(at, &x, &y, &z);
    EXPECT_EQ(c.x, x);
    EXPECT_EQ(c.y, y);
    EXPECT_EQ(c.z, z);
  }
}

TEST(StoreAddressing, GridHoldsZeroTo9999OnEachAxis) {
  EXPECT_TRUE(IsInsideGrid(9999, 9999, 9999));
  EXPECT_TRUE(IsInsideGrid(0, 0, 0));
  EXPECT_FALSE(IsInsideGrid(10000, 0, 0));
  EXPECT_FALSE(IsInsideGrid(0, 10000, 0));
  EXPECT_FALSE(IsInsideGrid(0, 0, 10000));
  EXPECT_FALSE(IsInsideGrid(-1, 0, 0));
  EXPECT_FALSE(IsInsideGrid(0, 0, -1));
}

TEST(StoreBlockBytes, LittleEndianRoundTrip) {
  Block block{};
  block.flags = 0xA6;
  block.reserved1 = 7;
  block.material = 0x1234;
  block.component = 0xBEEF;
  block.temperature = 800;
  block.reserved8[0] = 1;
  block.reserved12[1] = 9;
  uint8_t bytes[BlockBytes];
  WriteBlockBytes(block, bytes);
  EXPECT_EQ(0xA6, bytes[0]);
  EXPECT_EQ(0x34, bytes[2]);
  EXPECT_EQ(0x12, bytes[3]);
  EXPECT_EQ(0xEF, bytes[4]);
  EXPECT_EQ(0xBE, bytes[5]);
  // The low byte comes first: 800 is 0x0320, so 0x20 lies at offset 6 and 0x03 at offset 7.
  EXPECT_EQ(0x20, bytes[6]);
  EXPECT_EQ(0x03, bytes[7]);
  Block back = ReadBlockBytes(bytes);
  // Comparing the whole records brings in the reserved bytes set above, which must survive the
  // round trip as well.
  EXPECT_EQ(0, memcmp(&block, &back, sizeof block));
}

TEST_F(StoreTest, FreshShipAnswersNoMegaChunkEverywhere) {
  Block out{};
  EXPECT_EQ(NoMegaChunk, GetBlock(&out, 0, 0, 0, ship_));
  EXPECT_EQ(NoMegaChunk, GetBlock(&out, 5000, 123, 9999, ship_));
  EXPECT_EQ(NoMegaChunk, GetBlock(&out, 9999, 9999, 9999, ship_));
}

TEST_F(StoreTest, InitShipGivesTheStartValues) {
  Ship ship;
  memset(&ship, 0, sizeof ship);
  // The old values are deliberately not zero, to show which bits InitShip resets and which it
  // leaves: 0x0405 becomes 0x0400, so the low part is cleared and bit 10 stays.
  ship.counters = ActivityCounters{0xFC05, 0x0405, 0x0405, 0x0405};
  ship.flags = 0xF9;
  InitShip(ship, 3);
  EXPECT_STREQ("Default", ship.name);
  EXPECT_STREQ("Default", ship.fileName);
  EXPECT_EQ(-50500000, ship.posX);
  EXPECT_EQ(-50500000, ship.posZ);
  EXPECT_FLOAT_EQ(0.1f, ship.ComScruffiness);
  EXPECT_FLOAT_EQ(0.1f, ship.MatScruffiness);
  // 0xF9 is 1111 1001 and 0xFE is 1111 1110: bit 0 is cleared, bits 1 and 2 are set and the upper
  // five stay as they were.
  EXPECT_EQ(0xFE, ship.flags);
  EXPECT_EQ(0xFC00, ship.counters.tempCount);  // high bits kept
  EXPECT_EQ(0x0405, ship.counters.rmvCount);   // Rmv is not touched
  EXPECT_EQ(0x0400, ship.counters.animCount);
  EXPECT_EQ(0x0400, ship.counters.dmgCount);
  EXPECT_EQ(3, ship.listIndex);
  EXPECT_EQ(nullptr, ship.megaChunks);
  // The fixture tears down only ship_, so this local ship has to be destroyed here.
  DestroyShip(ship);
}

TEST_F(StoreTest, DefaultShipListHoldsOneShip) {
  ASSERT_EQ(1, CreateDefaultShipList());
  EXPECT_EQ(1, ShipList.count);
  ASSERT_NE(nullptr, ShipList.ships);
  ASSERT_NE(nullptr, ShipList.aux);
  EXPECT_EQ(0, ShipList.aux->valueCount);
  EXPECT_STREQ("Default", ShipList.ships[0].name);
  EXPECT_NE(nullptr, ShipList.ships[0].megaChunks);
  Block out{};
  EXPECT_EQ(NoMegaChunk, GetBlock(&out, 1, 1, 1, ShipList.ships[0]));
  // The ship's own contents go first, because the record that points to them lies in the array
  // freed next.
  DestroyShip(ShipList.ships[0]);
  free(ShipList.ships);
  FreeShipListAux(ShipList);
  // ShipList is global, so it is reset to keep later code from finding the freed pointers.
  ShipList = ShipListRecord{};
}

TEST_F(StoreTest, EachMissingLevelHasItsResultCode) {
  Block out{};
  MegaChunk* megas = MegaChunkTable(ship_);
  CellIndices at = CellIndicesOf(1234, 5678, 9012);
  // The levels are added by hand from the top, one at a time. A zeroed table has no children, so
  // each lookup stops exactly one level further down than the one before.
  PublishSuperChunkTable(megas[at.mega], static_cast<SuperChunk*>(calloc(LevelEntries, sizeof(SuperChunk))));
  EXPECT_EQ(NoSuperChunk, GetBlock(&out, 1234, 5678, 9012, ship_));
  SuperChunk& super = SuperChunkTable(megas[at.mega])[at.super];
  PublishChunkTable(super, static_cast<Chunk*>(calloc(LevelEntries, sizeof(Chunk))));
  EXPECT_EQ(NoChunk, GetBlock(&out, 1234, 5678, 9012, ship_));
  EXPECT_TRUE(AllocateChunkBlocks(at.mega, at.super, at.chunk, ship_));
  // With all four levels there, a zeroed block is an empty cell rather than a missing level.
  EXPECT_EQ(EmptyBlock, GetBlock(&out, 1234, 5678, 9012, ship_));
  EXPECT_EQ(0, IsBlockPresent(1234, 5678, 9012, ship_));
}

TEST_F(StoreTest, EmptyCellLeavesTheCallersRecordUntouched) {
  // The neighbour brings the block table into being, so the lookup at x = 101 gets down to a real
  // but empty cell.
  Put(100, 100, 100);
  Block out;
  // A pattern that is not zero makes it visible if the lookup clears the record.
  memset(&out, 0x5A, sizeof out);
  Block before = out;
  EXPECT_EQ(EmptyBlock, GetBlock(&out, 101, 100, 100, ship_));
  EXPECT_EQ(0, memcmp(&before, &out, sizeof out));
}

TEST_F(StoreTest, GetBlockCopiesStateFacingSpinButKeepsCallersBit7AndReserved) {
  Block* cell = Put(9999, 9999, 9999, CubeVariant, GlassMaterial, Damaged, FaceMinusX);
  SetBlockSpin(cell, 2);
  cell->flags |= TempUnStable;
  cell->temperature = 1234;
  // GetBlock merges into the caller's record instead of replacing it: bit 7 and the reserved bytes
  // keep what they held. Callers therefore have to initialise the record first.
  Block out{};
  out.reserved1 = 77;
  out.reserved8[2] = 66;
  EXPECT_EQ(BlockFound, GetBlock(&out, 9999, 9999, 9999, ship_));
  EXPECT_EQ(CubeVariant, out.component);
  EXPECT_EQ(GlassMaterial, out.material);
  EXPECT_EQ(1234, out.temperature);
  EXPECT_EQ(Damaged, BlockStateOf(out.flags));
  EXPECT_EQ(FaceMinusX, BlockFacingOf(out.flags));
  EXPECT_EQ(2, BlockSpinOf(out.flags));
  EXPECT_EQ(0, out.flags & TempUnStable);
  EXPECT_EQ(77, out.reserved1);
  EXPECT_EQ(66, out.reserved8[2]);
  EXPECT_EQ(1, IsBlockPresent(9999, 9999, 9999, ship_));
}

TEST_F(StoreTest, GetBlockByIndexCopiesBit7AndKeepsCallersSpin) {
  Block* cell = Put(12, 34, 56);
  cell->flags |= TempUnStable;
  SetBlockSpin(cell, 3);
  Block out{};
  // Lookup by index treats the flags differently from GetBlock: bit 7 is copied from the cell,
  // while the spin stays the caller's. Swapping one for the other changes what the caller gets.
  SetBlockSpin(&out, 1);
  CellIndices at = CellIndicesOf(12, 34, 56);
  EXPECT_EQ(BlockFound, GetBlockByIndex(&out, at.mega, at.super, at.chunk, at.block, ship_));
  EXPECT_NE(0, out.flags & TempUnStable);
  EXPECT_EQ(1, BlockSpinOf(out.flags));
  EXPECT_EQ(OutOfBounds, GetBlockByIndex(&out, 1000, 0, 0, 0, ship_));
}

TEST_F(StoreTest, OutOfGridLookupsLogTheirMessage) {
  // Besides the first coordinate past each axis, this tries 65535, which is what -1 becomes in an
  // unsigned 16-bit value.
  const int coords[][3] = {{10000, 5, 5}, {5, 10000, 5}, {5, 5, 10000}, {65535, 0, 0}};
  for (const auto& c : coords) {
    InitErrorLog();
    Block out{};
    uint8_t flags = 0;
    EXPECT_EQ(OutOfBounds, GetBlock(&out, c[0], c[1], c[2], ship_));
    EXPECT_EQ(OutOfBounds, GetBlockTemplate(&out, c[0], c[1], c[2], ship_));
    EXPECT_EQ(OutOfBounds, GetBlockOrientation(&flags, c[0], c[1], c[2], ship_));
    EXPECT_EQ(0, IsBlockPresent(c[0], c[1], c[2], ship_));
    EXPECT_EQ(0, PrintBlockDebug(c[0], c[1], c[2], ship_));
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("*ERR: Block get attempt outside bounds"));
    EXPECT_NE(std::string::npos, log.find("Out of bounds. That's not good. What did you do?"));
  }
}

TEST_F(StoreTest, SilentLookupsProbeOutsideTheGridWithoutLogging) {
  // The corner cell is filled so that a lookup which turned -1 into 0 would find a block and fail
  // the checks.
  Put(0, 0, 0);
  Block out{};
  const int coords[][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {10000, 0, 0}, {0, 0, 10000}};
  for (const auto& c : coords) {
    EXPECT_EQ(OutOfBounds, GetBlockSilent(&out, c[0], c[1], c[2], ship_));
    EXPECT_EQ(0, IsBlockPresentSilent(c[0], c[1], c[2], ship_));
    // Both pointers start uninitialised, so the null check on block also requires the function to
    // write it when the lookup fails.
    Block* block;
    GraphicBlock* graphic;
    EXPECT_EQ(0, GetBlockAndGraphicBlockSilent(c[0], c[1], c[2], ship_, &block, &graphic));
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(0, FreeBlockMeshAt(c[0], c[1], c[2], ship_));
  }
  EXPECT_EQ(BlockFound, GetBlockSilent(&out, 0, 0, 0, ship_));
  EXPECT_EQ(std::string::npos, Log().find("outside"));
}

TEST_F(StoreTest, TemplateGivesTheBaseVariantIntactAt800) {
  // CubeVariant is component 3 with a base link of -2, so the template resolves to 3 - 2 = 1, the
  // plain cube. State and temperature are set to fixed values instead of the cell's own.
  Block* cell = Put(50, 60, 70, CubeVariant, GlassMaterial, Damaged, FacePlusX);
  cell->temperature = 3;
  Block out{};
  SetBlockFacing(&out, FaceMinusY);
  SetBlockSpin(&out, 1);
  EXPECT_EQ(BlockFound, GetBlockTemplate(&out, 50, 60, 70, ship_));
  EXPECT_EQ(CubeComponent, out.component);
  EXPECT_EQ(GlassMaterial, out.material);
  EXPECT_EQ(Intact, BlockStateOf(out.flags));
  EXPECT_EQ(WrittenTemperature, out.temperature);
  EXPECT_EQ(FaceMinusY, BlockFacingOf(out.flags));  // the caller's facing and spin stay
  EXPECT_EQ(1, BlockSpinOf(out.flags));
}

TEST_F(StoreTest, DebugBaseCountsAsEmptyForTemplateAndOrientation) {
  // DebugVariant is 5 with a base link of -1, which leads to component 4 of kind "debug". The
  // variant is thus judged by its base, just as the base placed beside it is.
  Put(50, 60, 70, DebugVariant);
  Put(51, 60, 70, DebugComponent);
  Block out{};
  uint8_t flags = 0;
  EXPECT_EQ(EmptyBlock, GetBlockTemplate(&out, 50, 60, 70, ship_));
  EXPECT_EQ(EmptyBlock, GetBlockTemplate(&out, 51, 60, 70, ship_));
  EXPECT_EQ(EmptyBlock, GetBlockOrientation(&flags, 50, 60, 70, ship_));
}

TEST_F(StoreTest, ComponentOutsideTheCatalogueIsNoTemplate) {
  // The catalogue has 13 entries, so 5000 must be checked before it is used as an index. The cell
  // holds a block, but the caller is told it is empty and a warning is logged.
  Put(50, 60, 70, 5000);
  Block out{};
  EXPECT_EQ(EmptyBlock, GetBlockTemplate(&out, 50, 60, 70, ship_));
  EXPECT_NE(std::string::npos, Log().find("WARN: Block names a component outside the catalogue"));
}

TEST_F(StoreTest, OrientationReplacesOnlyFacingAndSpin) {
  Block* cell = Put(7, 8, 9, CubeComponent, SteelMaterial, Intact, FaceMinusZ);
  SetBlockSpin(cell, 3);
  uint8_t flags = 0x83;  // bit 7 and the state bits belong to the caller
  EXPECT_EQ(BlockFound, GetBlockOrientation(&flags, 7, 8, 9, ship_));
  EXPECT_EQ(FaceMinusZ, (flags & BlockFacingMask) >> 2);
  EXPECT_EQ(3, (flags & BlockSpinMask) >> 5);
  // 0x83 is 1000 0011. Facing takes bits 2 to 4 and spin bits 5 and 6, so these three bits are
  // exactly the ones outside both masks.
  EXPECT_EQ(0x83, flags & 0x83);
}

TEST_F(StoreTest, RecomputeOriginsGivesCellAndLevelOrigins) {
  CellIndices at = CellIndicesOf(1234, 5678, 9012);
  Put(1234, 5678, 9012);
  // Forget the origins and drop the graphic table to see both rebuilt.
  MegaChunk& mega = MegaChunkTable(ship_)[at.mega];
  SuperChunk& super = SuperChunkTable(mega)[at.super];
  Chunk& chunk = ChunkTable(super)[at.chunk];
  FreeGraphicBlockArray(GraphicBlockTable(chunk));
  // The pointer has to be cleared after the free, or the recompute would find a table that no
  // longer exists.
  PublishGraphicBlockTable(chunk, nullptr);
  // 1 is no multiple of 10, 100 or 1000, so it cannot be a right origin at any of the three
  // levels.
  mega.originX = super.originY = chunk.originZ = 1;
  RecomputeOriginsAndGraphicBlocks(ship_);
  GraphicBlock* g = GraphicAt(1234, 5678, 9012);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(1234, g->x);
  EXPECT_EQ(5678, g->y);
  EXPECT_EQ(9012, g->z);
  // A level's origin is the cell coordinate with its lower digits set to zero: 1234 gives 1230 for
  // the chunk, 1200 for the super chunk and 1000 for the mega chunk.
  EXPECT_EQ(1230, chunk.originX);
  EXPECT_EQ(5670, chunk.originY);
  EXPECT_EQ(9010, chunk.originZ);
  EXPECT_EQ(1200, super.originX);
  EXPECT_EQ(5600, super.originY);
  EXPECT_EQ(9000, super.originZ);
  EXPECT_EQ(1000, mega.originX);
  EXPECT_EQ(5000, mega.originY);
  EXPECT_EQ(9000, mega.originZ);
}

TEST_F(StoreTest, LevelIndicesFromOutsideAreRefused) {
  // A table has entries 0 to 999, so 1000 is the first index past the end. The three calls put it
  // at the mega, block and chunk positions.
  EXPECT_FALSE(AllocateChunkBlocks(1000, 0, 0, ship_));
  EXPECT_FALSE(AllocateDamageBitmap(0, 0, 0, 1000, ship_));
  CellRef cell;
  EXPECT_EQ(0, EnsureCellLevels(ship_, CellIndices{0, 0, 1000, 0}, &cell, nullptr));
  EXPECT_NE(std::string::npos, Log().find("Level index outside its table"));
}

TEST_F(StoreTest, EnsureChunkAllocatedBuildsEveryLevelOnce) {
  EXPECT_EQ(1, EnsureChunkAllocated(4321, 1, 2, ship_));
  Block out{};
  EXPECT_EQ(EmptyBlock, GetBlock(&out, 4321, 1, 2, ship_));
  GraphicBlock* before = GraphicAt(4321, 1, 2);
  EXPECT_EQ(1, EnsureChunkAllocated(4321, 1, 2, ship_));
  // The second call must keep the existing tables; building them again would leave pointers such
  // as this one dangling and lose the blocks.
  EXPECT_EQ(before, GraphicAt(4321, 1, 2));
  EXPECT_EQ(0, EnsureChunkAllocated(10000, 1, 2, ship_));
}

// A mesh with every point list present (contents do not matter to the freeing).
static void GiveMesh(GraphicBlock* g) {
  // Two points of 6 bytes and two colours of 4 match the count of 2. The other lists get no count
  // here, so freeing them has to go by their pointers.
  EnsureGraphicDetail(g)->opaquePoints = static_cast<MeshPoint*>(malloc(12));
  EnsureGraphicDetail(g)->opaqueColours = static_cast<uint8_t*>(malloc(8));
  EnsureGraphicDetail(g)->opaqueCount = 2;
  EnsureGraphicDetail(g)->translucentPoints = static_cast<MeshPoint*>(malloc(6));
  EnsureGraphicDetail(g)->translucentColours = static_cast<uint8_t*>(malloc(4));
  EnsureGraphicDetail(g)->halfResPoints = static_cast<MeshPoint*>(malloc(6));
  EnsureGraphicDetail(g)->quarterResColours = static_cast<uint8_t*>(malloc(4));
  EnsureGraphicDetail(g)->averageColour[0] = 99;
  g->flags |= GraphicMeshDirty;
}

static GraphicBlock* NewFrame() {
  // Frames after the head are allocated on the heap because freeing the chain releases them too.
  GraphicBlock* frame = static_cast<GraphicBlock*>(calloc(1, sizeof(GraphicBlock)));
  GiveMesh(frame);
  return frame;
}

TEST(StoreMesh, FreeingWithoutMeshKeepsTheDirtyBit) {
  GraphicBlock g{};
  g.flags = GraphicMeshDirty;
  // With nothing to free the call returns 0 and leaves the flag set, whereas a call that does free
  // a mesh clears it.
  EXPECT_EQ(0, FreeGraphicBlockMesh(&g));
  EXPECT_EQ(GraphicMeshDirty, g.flags);
}

TEST(StoreMesh, FreesAnOpenChainUpToItsLastFrame) {
  // The head is a local variable, so the chain walk may empty it but must not free it. In a ship
  // the heads are entries of a graphic block table, where the same holds.
  GraphicBlock head{};
  GiveMesh(&head);
  GraphicBlock* second = NewFrame();
  GraphicBlock* last = NewFrame();
  EnsureGraphicDetail(head)->nextFrame = second;
  EnsureGraphicDetail(second)->nextFrame = last;
  // The last-frame mark shares its field with the duration, here 17, so it has to be tested as a
  // bit and not by comparing the whole value.
  EnsureGraphicDetail(last)->frameDuration = LastFrameBit | 17;
  EnsureGraphicDetail(last)->nextFrame = &head;  // not followed: the last frame ends the chain
  EXPECT_EQ(1, FreeGraphicBlockMesh(&head));
  EXPECT_EQ(nullptr, GraphicDetailOf(head)->opaquePoints);
  EXPECT_EQ(nullptr, GraphicDetailOf(head)->nextFrame);
  EXPECT_EQ(0, GraphicDetailOf(head)->opaqueCount);
  EXPECT_EQ(0, GraphicDetailOf(head)->averageColour[0]);
  EXPECT_EQ(0, head.flags & GraphicMeshDirty);
}

TEST(StoreMesh, FreesAChainThatClosesOnItsHead) {
  GraphicBlock head{};
  GiveMesh(&head);
  GraphicBlock* frame = &head;
  // Fifty frames follow the head, and no last-frame bit is set. Only recognising the head again
  // can end the walk; otherwise it would return to frames it has already freed.
  for (int i = 0; i < 50; ++i) {
    EnsureGraphicDetail(frame)->nextFrame = NewFrame();
    frame = GraphicDetailOf(frame)->nextFrame;
  }
  EnsureGraphicDetail(frame)->nextFrame = &head;  // a loop with no last-frame bit
  EXPECT_EQ(1, FreeGraphicBlockMesh(&head));
  EXPECT_EQ(nullptr, GraphicDetailOf(head)->nextFrame);
}

TEST_F(StoreTest, DestroyShipFreesEverythingItOwns) {
  Put(10, 10, 10, LampComponent);
  Put(11, 10, 10);
  Put(2000, 3000, 4000);
  // Relighting gives the ship light data around the lamp, one more thing that has to be released.
  RelightShip(ship_);
  GiveMesh(GraphicAt(10, 10, 10));
  EnsureGraphicDetail(GraphicAt(11, 10, 10))->nextFrame = nullptr;
  CellIndices at = CellIndicesOf(11, 10, 10);
  EXPECT_TRUE(AllocateDamageBitmap(at.mega, at.super, at.chunk, at.block, ship_));
  GraphicBlock* animated = GraphicAt(11, 10, 10);
  GiveMesh(animated);
  EnsureGraphicDetail(animated)->nextFrame = NewFrame();
  // The chain closes on its head, which is a table entry. The frame must be freed once and the
  // head only emptied, as the table owns it.
  EnsureGraphicDetail(GraphicDetailOf(animated)->nextFrame)->nextFrame = animated;
  CellRef cell;
  FindCellSilent(ship_, 11, 10, 10, &cell);
  cell.chunk->heat = static_cast<HeatEntry*>(calloc(LevelEntries, 6));
  // Only ownership matters here, so zeroed memory of a plausible size will do for the statistics.
  ship_.stats = static_cast<Stats*>(calloc(1, 64));
  ship_.asteroidFlag = static_cast<uint8_t*>(calloc(1, 1));
  // This empties the tree but leaves the ship usable: the lookup that follows still works and
  // finds no mega chunk.
  FreeShipChunks(ship_);
  Block out{};
  EXPECT_EQ(NoMegaChunk, GetBlock(&out, 10, 10, 10, ship_));
  DestroyShip(ship_);
  // The pointers must be null afterwards because TearDown destroys ship_ a second time.
  EXPECT_EQ(nullptr, ship_.megaChunks);
  EXPECT_EQ(nullptr, ship_.name);
  EXPECT_EQ(nullptr, ship_.stats);
  EXPECT_EQ(nullptr, ship_.asteroidFlag);
  // The leak checker of the sanitizer build tells whether anything was left behind.
}

TEST_F(StoreTest, FreeAllMeshesAndAroundReleaseMeshes) {
  for (int x = 5; x <= 7; ++x) {
    Put(x, 5, 5);
    GiveMesh(GraphicAt(x, 5, 5));
  }
  FreeMeshesAround(6, 5, 5, ship_);
  EXPECT_EQ(nullptr, GraphicDetailOf(GraphicAt(5, 5, 5))->opaquePoints);
  EXPECT_EQ(nullptr, GraphicDetailOf(GraphicAt(7, 5, 5))->opaquePoints);
  // This overwrites the pointers of the centre cell, so FreeMeshesAround must have freed that mesh
  // as well as its neighbours, or the old lists would leak.
  GiveMesh(GraphicAt(6, 5, 5));
  EXPECT_EQ(1, FreeAllMeshes(ship_));
  for (int x = 5; x <= 7; ++x) EXPECT_EQ(nullptr, GraphicDetailOf(GraphicAt(x, 5, 5))->opaquePoints);
}

TEST_F(StoreTest, DebugDumpReportsMissingLevelsAndPrintsAPresentCell) {
  EXPECT_EQ(0, PrintBlockDebug(100, 100, 100, ship_));
  Put(100, 100, 100);
  // The two failing calls differ: the first met a ship without levels, while this one reaches an
  // empty cell in the chunk that Put created. Both go to the error log, and only a present cell is
  // printed to standard output.
  EXPECT_EQ(0, PrintBlockDebug(101, 100, 100, ship_));
  std::string log = Log();
  EXPECT_NE(std::string::npos, log.find("No MegaChunk"));
  EXPECT_NE(std::string::npos, log.find("Damage wrong"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(1, PrintBlockDebug(100, 100, 100, ship_));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("100x, 100y, 100z : "));
  // Put stores a temperature of 800, which is printed as 200.
  EXPECT_NE(std::string::npos, out.find("Temp: 200.000000"));
  EXPECT_NE(std::string::npos, out.find("ErrorVisible"));
}

TEST_F(StoreTest, ReadersWithoutTheLockSeeWholeTablesWhileLevelsAppear) {
  // The cells the writer gives levels to, one per x; the reader walks every seventh.
  auto cellOf = [](int x) { return std::array<int, 3>{x * 11, x, 9999 - x}; };
  // Neighbouring cells lie 11 apart in x, so each falls into a chunk of its own and makes the
  // writer publish a new block table.
  constexpr int Cells = 400, Stride = 7;
  // Division rounded up: (400 + 6) / 7 = 58, for x = 0, 7, and so on up to 399.
  constexpr int ReadPerPass = (Cells + Stride - 1) / Stride;
  std::atomic<bool> done{false};
  std::atomic<int> reached{0};  // lookups that got down to a block table
  std::atomic<int> torn{0};     // ... and found it without its graphic blocks, or not zeroed
  std::atomic<int> lastPassReached{0};
  std::thread reader([&] {
    auto pass = [&] {
      int passReached = 0;
      for (int x = 0; x < Cells; x += Stride) {
        const auto c = cellOf(x);
        CellRef cell;
        BlockLookupResult found = FindCellSilent(ship_, c[0], c[1], c[2], &cell);
        // The codes for missing levels sort below EmptyBlock, and with them there is no block
        // pointer to look at.
        if (found < EmptyBlock) continue;  // a level not published yet: a whole answer too
        ++passReached;
        reached.fetch_add(1);
        const Block zero{};
        // The writer only adds levels and never places a block, so a reader that gets down to a
        // block table must find an empty, zeroed cell with its graphic block beside it. Anything
        // else means a table was visible before it was complete.
        if (found != EmptyBlock || !cell.graphic || memcmp(cell.block, &zero, sizeof zero) != 0)
          torn.fetch_add(1);
      }
      return passReached;
    };
    while (!done.load()) pass();
    // One more pass after done was seen. The writer sets it after its last level, so this pass has
    // to reach all 58 cells, which also proves that the reader did real work.
    lastPassReached = pass();  // every level is there by now
  });
  int ensured = 0;
  for (int x = 0; x < Cells; ++x) {
    const auto c = cellOf(x);
    CellRef cell;
    ensured += EnsureCellLevels(ship_, CellIndicesOf(c[0], c[1], c[2]), &cell, nullptr);
  }
  done = true;
  // Joining comes before the results are read, so the counters are final and ship_ is no longer in
  // use by the other thread.
  reader.join();
  EXPECT_EQ(Cells, ensured);
  EXPECT_EQ(0, torn.load()) << "of " << reached.load() << " lookups that reached a block table";
  EXPECT_EQ(ReadPerPass, lastPassReached.load());
  Block out{};
  // The last cell the writer built, x = 399: 4389, 399 and 9999 - 399 = 9600.
  EXPECT_EQ(EmptyBlock, GetBlock(&out, 399 * 11, 399, 9600, ship_));
}

}  // namespace
