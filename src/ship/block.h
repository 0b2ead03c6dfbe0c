// One cell of a ship: the 14-byte Block record (also the placement template and the packet
// payload), its flag bits, the GraphicBlock render/light companion and the LightEntry list.
#pragma once
#include <atomic>
#include <cstdint>

// Result of every cell lookup. A missing level is named after the table the walk did not
// find; the two misses at the top share code 1, which callers and stored codes treat alike.
enum BlockLookupResult : uint8_t {
  OutOfBounds = 0,
  NoMegaChunk = 1,        // the ship has no mega chunk table
  NoSuperChunkTable = 1,  // the cell's mega chunk has no super chunk table
  NoSuperChunk = 2,       // the cell's super chunk has no chunk table
  NoChunk = 3,            // the cell's chunk has no block table
  EmptyBlock = 4,
  BlockFound = 5,
};

// Bits 0-1 of a block's flags.
enum BlockState : uint8_t {
  Empty = 0,
  Damaged = 1,
  Intact = 2,
};

// Bits 0-1 of a graphic block's flags.
enum BlockVisibility : uint8_t {
  ErrorVisible = 0,  // never classified
  Visible = 1,
  NotVisible = 2,
  MaybeVisible = 3,
};

constexpr uint8_t BlockStateMask = 0x03;
constexpr uint8_t BlockFacingMask = 0x1C;  // bits 2-4, face code 1-6 (0: automatic)
constexpr uint8_t BlockSpinMask = 0x60;    // bits 5-6, quarter turns 0-3
constexpr uint8_t TempUnStable = 0x80;     // bit 7, registered for temperature updates
constexpr uint16_t WrittenTemperature = 800;  // quarter degrees: 200 degrees

// Face codes of a facing and of the cursor's entered face.
enum FaceCode : uint8_t {
  FaceAuto = 0,
  FacePlusZ = 1,
  FacePlusY = 2,
  FaceMinusZ = 3,
  FacePlusX = 4,
  FaceMinusY = 5,
  FaceMinusX = 6,
};

// The stored cell and the by-value placement descriptor. The layout is fixed (it travels in
// packets and files, written field by field with WriteBlockBytes).
struct Block {
  uint8_t flags;        // state, facing, spin, TempUnStable
  uint8_t reserved1;    // copied, never read
  uint16_t material;    // index into Materials
  uint16_t component;   // index into Components
  uint16_t temperature; // quarter degrees
  uint8_t reserved8[4];   // copied, never read
  uint8_t reserved12[2];  // copied, never read
};
static_assert(sizeof(Block) == 14, "a block is 14 bytes");

constexpr int BlockBytes = 14;

inline uint8_t BlockStateOf(uint8_t flags) { return flags & BlockStateMask; }
inline uint8_t BlockFacingOf(uint8_t flags) { return (flags & BlockFacingMask) >> 2; }
inline uint8_t BlockSpinOf(uint8_t flags) { return (flags & BlockSpinMask) >> 5; }
// Readers without WorldMutex (the cursor and its probe, the debug ray, the near plane's fit,
// collision, occupancy) load the flags atomically; the writers store them atomically, last on
// a write and first on a removal.
inline uint8_t LoadBlockFlags(const Block& block) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(block.flags)).load(std::memory_order_acquire);
}
inline bool IsPresent(const Block& block) { return BlockStateOf(LoadBlockFlags(block)) != Empty; }
// Placement, removal and heat store the material, component and temperature atomically too,
// and those readers load them so.
inline uint16_t LoadBlockField(const uint16_t& field) {
  return std::atomic_ref<uint16_t>(const_cast<uint16_t&>(field)).load(std::memory_order_relaxed);
}
// What a reader without WorldMutex takes of a cell: the flags first, then the material,
// component and temperature stored with them (the reserved bytes stay zero). A cell written
// meanwhile may give the one before, never a value no writer stored.
inline Block LoadBlock(const Block& cell) {
  Block block{};
  block.flags = LoadBlockFlags(cell);
  block.material = LoadBlockField(cell.material);
  block.component = LoadBlockField(cell.component);
  block.temperature = LoadBlockField(cell.temperature);
  return block;
}
inline void SetBlockState(Block* block, uint8_t state) {
  block->flags = static_cast<uint8_t>((block->flags & ~BlockStateMask) | (state & BlockStateMask));
}
inline void SetBlockFacing(Block* block, uint8_t facing) {
  block->flags = static_cast<uint8_t>((block->flags & ~BlockFacingMask) | ((facing & 7) << 2));
}
inline void SetBlockSpin(Block* block, uint8_t spin) {
  block->flags = static_cast<uint8_t>((block->flags & ~BlockSpinMask) | ((spin & 3) << 5));
}

// Little-endian byte form of a block, for files and packets.
void WriteBlockBytes(const Block& block, uint8_t out[BlockBytes]);
Block ReadBlockBytes(const uint8_t in[BlockBytes]);

// One light source reaching a cell: the offset from the lit cell to the source, the source's
// colour and, with experimental light, the number of occluding steps on the way.
struct LightEntry {
  int8_t dx;
  int8_t dy;
  int8_t dz;
  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t occluders;
};
static_assert(sizeof(LightEntry) == 7, "a light entry is 7 bytes");

constexpr int MaxLightsPerCell = 12;

// Defined by the mesher: one point of a point list (6 bytes).
struct MeshPoint;

constexpr uint8_t GraphicVisibilityMask = 0x03;
constexpr uint8_t GraphicMeshDirty = 0x04;  // set only while a mesh exists
constexpr uint8_t LastFrameBit = 0x80;      // in frameDuration: the last frame of a chain
constexpr int DamageBitmapBytes = 512;      // one bit per sub-voxel, least significant first

// The rarely filled part of a cell's graphic block: its point lists, animation frames, one-cube
// colour, cache record and damage bitmap. Most cells of a solid ship never have one; it is
// made on first need (EnsureGraphicDetail) and freed with the cell's chunk. Colour arrays
// hold 4 bytes (red, green, blue, alpha) per point. All heap members come from malloc and are
// owned by the record (damageBits and nothing else is shared with the frames of a chain).
struct GraphicBlock;
struct GraphicDetail {
  uint8_t* damageBits;  // DamageBitmapBytes, or null
  int32_t cacheRecordId;
  int16_t opaqueCount;
  int16_t translucentCount;
  int16_t halfResCount;
  int16_t quarterResCount;
  uint8_t averageColour[3];  // red 0: the one-cube emitter computes its own colour
  uint8_t frameCountdown;
  uint8_t frameDuration;     // bit 7: last frame of the chain
  MeshPoint* opaquePoints;
  uint8_t* opaqueColours;
  MeshPoint* translucentPoints;
  uint8_t* translucentColours;
  MeshPoint* halfResPoints;
  uint8_t* halfResColours;
  MeshPoint* quarterResPoints;
  uint8_t* quarterResColours;
  GraphicBlock* nextFrame;  // next animation frame, or null
};

// The render and lighting companion of a cell: what every present cell carries (coordinates,
// visibility, lights) and the detail record once the cell needs one. A mesh exists when the
// detail's opaquePoints is present. The detail pointer is published with a release store and
// read with an acquire load, so a reader without WorldMutex sees none or a whole record.
struct GraphicBlock {
  uint8_t lightCount;  // entries in lights (a missing list counts as none)
  uint8_t flags;       // visibility bits 0-1, mesh dirty bit 2
  uint16_t x;
  uint16_t y;
  uint16_t z;
  int32_t lightRecordId;
  LightEntry* lights;      // lightCount entries, or null
  GraphicDetail* detail;   // null until first needed
};
static_assert(sizeof(GraphicBlock) <= 32, "a graphic block stays compact");

// The cell's own detail record, or null (GraphicDetailSilent, no allocation); for reading, its
// own record, or a shared empty one (all counts 0, all
// lists null) when it has none. Never written through.
extern const GraphicDetail EmptyGraphicDetail;
inline GraphicDetail* GraphicDetailSilent(const GraphicBlock& graphic) {
  return std::atomic_ref<GraphicDetail*>(const_cast<GraphicDetail*&>(graphic.detail))
      .load(std::memory_order_acquire);
}
inline GraphicDetail* GraphicDetailSilent(const GraphicBlock* graphic) { return GraphicDetailSilent(*graphic); }
inline const GraphicDetail* GraphicDetailOf(const GraphicBlock& graphic) {
  const GraphicDetail* detail = GraphicDetailSilent(graphic);
  return detail ? detail : &EmptyGraphicDetail;
}
inline const GraphicDetail* GraphicDetailOf(const GraphicBlock* graphic) { return GraphicDetailOf(*graphic); }
// The detail of a cell for writing, made zeroed on first need; null after logging when it
// could not be allocated.
GraphicDetail* EnsureGraphicDetail(GraphicBlock& graphic);
inline GraphicDetail* EnsureGraphicDetail(GraphicBlock* graphic) { return EnsureGraphicDetail(*graphic); }
// Frees the detail record itself (its lists must already be freed; the damage bitmap is freed
// when freeDamage is set) and clears the pointer.
void FreeGraphicDetail(GraphicBlock* graphic, bool freeDamage);
// Frees a cell's damage bitmap (none: nothing to do); the detail record stays.
void FreeDamageBitmap(GraphicBlock* graphic);

inline bool HasMesh(const GraphicBlock& graphic) { return GraphicDetailOf(graphic)->opaquePoints != nullptr; }
inline uint8_t LightCountOf(const GraphicBlock& graphic) {
  return graphic.lights ? graphic.lightCount : 0;
}
inline uint8_t VisibilityOf(const GraphicBlock& graphic) {
  return graphic.flags & GraphicVisibilityMask;
}
// A cell's damage bitmap, or null. The sub-voxel test reads it without WorldMutex (for a
// Damaged block), so the pointer is published and withdrawn atomically and its bytes are
// loaded and changed atomically.
inline uint8_t* DamageBitmapOf(const GraphicDetail& detail) {
  return std::atomic_ref<uint8_t*>(const_cast<uint8_t*&>(detail.damageBits)).load(std::memory_order_acquire);
}
inline void PublishDamageBitmap(GraphicDetail* detail, uint8_t* bits) {
  std::atomic_ref<uint8_t*>(detail->damageBits).store(bits, std::memory_order_release);
}
// The damage bit of a picture index; a missing bitmap means no damage.
inline bool IsDamageBitSet(const GraphicBlock* graphic, int index) {
  if (!graphic || index < 0 || index >= 4096) return false;
  uint8_t* bits = DamageBitmapOf(*GraphicDetailOf(*graphic));
  if (!bits) return false;
  return (std::atomic_ref<uint8_t>(bits[index >> 3]).load(std::memory_order_relaxed) >> (index & 7)) & 1;
}
