// The text ship file: the line reader with its catalogue re-mapping and side files, the
// writer, the old plating translation and the folder listing.
#include "shipfiles/text_ship_file.h"

#include <dirent.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"
#include "core/text_cursor.h"
#include "core/threads.h"
#include "ship/components.h"
#include "ship/lighting.h"
#include "ship/materials.h"
#include "ship/placement.h"
#include "ship/stats.h"
#include "ship/stored_block.h"
#include "shipfiles/binary_ship_file.h"
#include "shipfiles/ship_file_io.h"

// Defined by the mesher; only its size matters here.
struct MeshPoint;

namespace {

constexpr int MeshPointBytes = 6;
constexpr int MeshColourBytes = 4;
constexpr size_t LightEntryBytes = 7;  // dx, dy, dz, red, green, blue, occluders
constexpr int FallbackMaterialId = 110;
constexpr uint16_t FallbackComponentTypeId = 6;

// --- Small parsing helpers -----------------------------------------------------------------

// One block line: the cell, what the block was in the catalogue when saved, and how many
// side-file entries follow for it. Lines hold ten to thirteen of these numbers in this order.
struct TextBlockLine {
  int64_t mega, super, chunk, block;      // the cell's indices on the four levels
  int64_t materialIndex, componentIndex;  // catalogue positions when the file was written
  int64_t state, facing;                  // 0 state ends the file
  int64_t materialId, componentTypeId;    // catalogue identifiers, for re-mapping
  int64_t lightCount, pointCount;         // light-list and mesh-cache entries (11th, 12th)
  int64_t spin;                           // 13th; files before spins have none
  int fields;                             // how many of the numbers the line held
};

constexpr int64_t TextBlockLine::*BlockLineColumns[] = {
    &TextBlockLine::mega,           &TextBlockLine::super,      &TextBlockLine::chunk,
    &TextBlockLine::block,          &TextBlockLine::materialIndex,
    &TextBlockLine::componentIndex, &TextBlockLine::state,      &TextBlockLine::facing,
    &TextBlockLine::materialId,     &TextBlockLine::componentTypeId,
    &TextBlockLine::lightCount,     &TextBlockLine::pointCount, &TextBlockLine::spin};
constexpr int BlockLineFields = 13;
constexpr int BlockLineLeastFields = 10;
static_assert(sizeof BlockLineColumns / sizeof BlockLineColumns[0] == BlockLineFields);

// Reads the integers at the start of a line into its fields, up to the first word that is not
// one; fields not on the line stay 0. Values beyond 64 bits saturate (and then fail every
// range check).
TextBlockLine ParseBlockLine(const char* line) {
  TextBlockLine parsed{};
  TextCursor cursor = MakeTextCursor(line, strlen(line));
  while (parsed.fields < BlockLineFields &&
         ReadTextInteger(&cursor, &(parsed.*BlockLineColumns[parsed.fields]))) {
    ++parsed.fields;
  }
  return parsed;
}

void StripLineEnd(char* line) {
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
}

// The first word of a line (at most 63 bytes) and where its value starts (after the blanks).
bool SplitKey(const char* line, char key[64], const char** value) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  size_t n = 0;
  while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r') ++n;
  if (n == 0) return false;
  size_t kept = n < 63 ? n : 63;
  memcpy(key, p, kept);
  key[kept] = 0;
  p += n;
  while (*p == ' ' || *p == '\t') ++p;
  *value = p;
  return true;
}

// The length of a text cut to at most max bytes without splitting a UTF-8 character.
size_t Utf8CutLength(const char* text, size_t max) {
  size_t n = strlen(text);
  if (n <= max) return n;
  n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

// --- Catalogue re-mapping -------------------------------------------------------------------

struct Remapper {
  bool warnedOldFormat = false;
  bool warnedMaterial = false;
  bool warnedComponent = false;
  std::unordered_map<long, int> materialById;
  std::vector<int32_t> componentByTypeId;  // 65,536 entries once built, -1 for none
};

void WarnOldFormat(Remapper* remap) {
  if (remap->warnedOldFormat) return;
  remap->warnedOldFormat = true;
  LogWarning("Found old format section - Loading will be slow.");
}

int FindMaterialById(Remapper* remap, long id) {
  if (remap->materialById.empty() && Materials) {
    for (int i = MaterialCount - 1; i >= 0; --i) remap->materialById[Materials[i].id] = i;
  }
  auto found = remap->materialById.find(id);
  return found == remap->materialById.end() ? -1 : found->second;
}

int FindComponentByTypeId(Remapper* remap, long typeId) {
  if (typeId < 0 || typeId > UINT16_MAX) return -1;
  if (remap->componentByTypeId.empty()) {
    remap->componentByTypeId.assign(65536, -1);
    for (int i = ComponentCount - 1; i >= 0 && Components; --i)
      remap->componentByTypeId[Components[i].typeId] = i;
  }
  return remap->componentByTypeId[static_cast<size_t>(typeId)];
}

// The material index a line means, or -1 when the catalogue has nothing to stand in for it.
int RemapMaterial(Remapper* remap, long index, long id) {
  if (index >= 0 && index < MaterialCount && Materials[index].id == id) return static_cast<int>(index);
  WarnOldFormat(remap);
  int found = FindMaterialById(remap, id);
  if (found >= 0) return found;
  if (!remap->warnedMaterial) {
    remap->warnedMaterial = true;
    LogError("Found a Material type I'm unfamilliar with. I'll just assume it's butter.");
  }
  return FindMaterialById(remap, FallbackMaterialId);
}

int RemapComponent(Remapper* remap, long index, long typeId) {
  if (index >= 0 && index < ComponentCount && Components[index].typeId == typeId)
    return static_cast<int>(index);
  WarnOldFormat(remap);
  int found = FindComponentByTypeId(remap, typeId);
  if (found >= 0) return found;
  if (!remap->warnedComponent) {
    remap->warnedComponent = true;
    LogError("Found a block type I'm unfamilliar with. I'll stick a placeholder overtop of it.");
  }
  return FindComponentByTypeId(remap, FallbackComponentTypeId);
}

// --- Side files ------------------------------------------------------------------------------

// A side file's bytes; dropped at its first short read or bad value.
struct SideFile {
  ByteCursor bytes{};
  bool open = false;
  bool dropped = false;
};

SideFile OpenSideFile(const TextShipSideBytes& side) {
  SideFile file;
  if (!side.present) return file;
  file.bytes = MakeCursor(side.data, side.length);
  file.open = true;
  return file;
}

void DropSideFile(SideFile* side, const char* what) {
  if (!side->open) return;
  side->open = false;
  side->dropped = true;
  LogWarningFormat("The %s side file is short or damaged; it is not used", what);
}

void FreeCellMesh(GraphicBlock* graphic) {
  FreeGraphicBlockMesh(graphic);
  GraphicDetail* detail = GraphicDetailSilent(graphic);
  if (!detail) return;  // no lists, no counts
  detail->opaqueCount = detail->translucentCount = 0;
  detail->halfResCount = detail->quarterResCount = 0;
}

// --- Loader state --------------------------------------------------------------------------

// The main file's lines, read as gzgets reads them; pastEnd is set once a read reached the
// end of the bytes without a line feed (the file then ended early).
struct ShipText {
  TextCursor cursor;
  bool pastEnd = false;
};

// The next line into line (TextLineBytes bytes); false at the end.
bool NextShipLine(ShipText* text, char* line) {
  if (TextAtEnd(text->cursor)) {
    text->pastEnd = true;
    line[0] = 0;
    return false;
  }
  TextLine read = ReadTextLine(&text->cursor, TextLineBytes - 1);
  if (!read.hasLineFeed && !read.cut && read.length < TextLineBytes - 1u) text->pastEnd = true;
  CopyTextLine(read, line, TextLineBytes);
  return true;
}

void RewindShipText(ShipText* text) {
  text->cursor = MakeTextCursor(text->cursor.data, text->cursor.length);
  text->pastEnd = false;
}

struct TextLoad {
  Ship* ship;
  ShipText text;
  SideFile lighting;
  SideFile cache;
  Remapper remap;
  int version = 0;
  bool newRotation = false;
  bool allLinesHadSpin = true;
  uint32_t skippedLines = 0;
};

// Header lines up to "MainSection". lineNumber counts from 1.
void ReadHeader(TextLoad* load, bool* lightingCurrent, bool* cacheCurrent) {
  enum Section { StringSection, IntSection, FloatSection } section = StringSection;
  char line[TextLineBytes];
  int lineNumber = 0;
  while (NextShipLine(&load->text, line)) {
    ++lineNumber;
    StripLineEnd(line);
    char key[64];
    const char* value = "";
    bool hasKey = SplitKey(line, key, &value);
    if (!hasKey) key[0] = 0;
    bool twoItems = hasKey && value[0] != 0;
    if (!strcmp(key, "MainSection")) return;
    if (!strcmp(key, "StringSection")) { section = StringSection; continue; }
    if (!strcmp(key, "IntSection")) {
      if (section == IntSection) LogInfoInt("Error in ship int section on line ", lineNumber);
      section = IntSection;
      continue;
    }
    if (!strcmp(key, "FloatSection")) {
      if (section == FloatSection) LogInfoInt("Error in ship float section on line ", lineNumber);
      section = FloatSection;
      continue;
    }
    if (section == StringSection) {
      if (!twoItems) LogInfoInt("Error on line ", lineNumber);
      if (!strcmp(key, "Name")) {
        if (!twoItems) continue;
        // The whole rest of the line: a name with blanks keeps them.
        size_t keep = Utf8CutLength(value, MaxShipNameBytes);
        if (keep < strlen(value)) LogWarning("Ship name longer than 64 bytes; it is cut");
        std::string name(value, keep);
        char* copy = CopyString(name.c_str());
        if (copy) {
          free(load->ship->name);
          load->ship->name = copy;
        }
      } else {
        LogInfoInt("Error in ship string section on line ", lineNumber);
      }
    } else if (section == FloatSection) {
      char* end = nullptr;
      float number = strtof(value, &end);
      bool scanned = twoItems && end != value;
      if (!scanned) LogInfoInt("Error in float section on line ", lineNumber);
      if (!strcmp(key, "ComScruffiness")) {
        if (scanned) load->ship->ComScruffiness = number;
      } else if (!strcmp(key, "MatScruffiness")) {
        if (scanned) load->ship->MatScruffiness = number;
      } else if (strcmp(key, "PlayerX") && strcmp(key, "PlayerY") && strcmp(key, "PlayerZ")) {
        LogInfoInt("Error in ship float section on line ", lineNumber);
      }
    } else {
      char* end = nullptr;
      long number = strtol(value, &end, 0);
      bool scanned = twoItems && end != value;
      if (!scanned) LogInfoInt("Error in float section on line ", lineNumber);
      uint8_t low = static_cast<uint8_t>(number & 0xFF);
      if (!strcmp(key, "LightingCurrent")) {
        if (scanned) *lightingCurrent = low != 0;
      } else if (!strcmp(key, "CacheCurrent")) {
        if (scanned) *cacheCurrent = low != 0;
      } else if (!strcmp(key, "NewRotation")) {
        if (scanned) load->newRotation = low != 0;
      } else {
        LogInfoInt("Error in ship int section on line ", lineNumber);
      }
    }
  }
}

enum LineOutcome { LineApplied, LineSkipped, LineTerminator, LineOutOfMemory };

// The side-file part of a line that is not applied.
void SkipLineSideData(TextLoad* load, int64_t lights, int64_t points) {
  if (load->lighting.open && lights > 0 &&
      (lights > MaxLightsPerCell ||
       !SkipBytes(&load->lighting.bytes, static_cast<size_t>(lights) * LightEntryBytes)))
    DropSideFile(&load->lighting, "lighting");
  if (load->cache.open && points > 0 &&
      (points > MaxCachedPoints ||
       !SkipBytes(&load->cache.bytes,
                  static_cast<size_t>(points) * (MeshPointBytes + MeshColourBytes))))
    DropSideFile(&load->cache, "mesh-cache");
}

LineOutcome ApplyBlockLine(TextLoad* load, const TextBlockLine& line, TextBlockLine* terminator) {
  int64_t lights = line.fields >= 11 ? line.lightCount : 0;
  int64_t points = line.fields >= 12 ? line.pointCount : 0;
  if (line.fields < 13) load->allLinesHadSpin = false;
  int64_t spin = line.fields >= 13 && load->allLinesHadSpin ? line.spin : 0;
  if (line.state == 0) {
    *terminator = line;
    return LineTerminator;
  }
  bool indicesOk = true;
  for (int64_t index : {line.mega, line.super, line.chunk, line.block})
    indicesOk = indicesOk && index >= 0 && index < LevelEntries;
  // Files without NewRotation store facings one lower than the block keeps them.
  // The stored figure is checked before the shift, so no figure the file gives can overflow it.
  bool facingOk = line.facing >= -1 && line.facing <= 7;
  int64_t facingValue = facingOk ? line.facing + (load->newRotation ? 0 : 1) : -1;
  if (!indicesOk || spin < 0 || spin > 3 || facingValue < 0 || facingValue > 7) {
    SkipLineSideData(load, lights, points);
    return LineSkipped;
  }
  int material = RemapMaterial(&load->remap, line.materialIndex, line.materialId);
  int component = RemapComponent(&load->remap, line.componentIndex, line.componentTypeId);
  if (material < 0 || component < 0) {
    SkipLineSideData(load, lights, points);
    return LineSkipped;
  }
  uint8_t facing = static_cast<uint8_t>(facingValue);
  uint8_t spinBits = static_cast<uint8_t>(spin);
  uint16_t componentIndex = static_cast<uint16_t>(component);
  if (load->version == 0) {
    const char* kind = Components[componentIndex].kind;
    if (!strcmp(kind, "platingedg") || !strcmp(kind, "platingcor"))
      TranslateOldPlating(&componentIndex, &facing, &spinBits);
  }
  Block block;
  memset(&block, 0, sizeof block);
  // Any nonzero state loads as intact (a damaged line only loses its cached mesh below), so the
  // state a line gives is never a reason to drop its block.
  SetBlockState(&block, Intact);
  SetBlockFacing(&block, facing);
  SetBlockSpin(&block, spinBits);
  block.material = static_cast<uint16_t>(material);
  block.component = componentIndex;
  if (CheckStoredBlock(block) != StoredBlockSound) {
    SkipLineSideData(load, lights, points);
    return LineSkipped;
  }
  CellIndices at{static_cast<uint16_t>(line.mega), static_cast<uint16_t>(line.super),
                 static_cast<uint16_t>(line.chunk), static_cast<uint16_t>(line.block)};
  if (!SetBlockRawByIndex(block, at.mega, at.super, at.chunk, at.block, *load->ship)) {
    LogError("Unable to allocate block. Out of memory while loading.");
    return LineOutOfMemory;
  }
  CellRef cell;
  if (FindCellByIndex(*load->ship, at, &cell) != BlockFound || !cell.graphic) {
    SkipLineSideData(load, lights, points);
    return LineApplied;
  }
  GraphicBlock* graphic = cell.graphic;
  // A cell named twice: the later line replaces what the earlier one brought.
  FreeBlockLights(graphic);
  FreeCellMesh(graphic);
  Ship& ship = *load->ship;
  if (load->cache.open && points != 0) {
    if (points < 0 || points > MaxCachedPoints ||
        !ReadBlockCache(&load->cache.bytes, static_cast<int>(points), graphic)) {
      DropSideFile(&load->cache, "mesh-cache");
    } else {
      if (line.state != Intact) FreeCellMesh(graphic);
      if (GraphicDetail* detail = EnsureGraphicDetail(graphic))
        detail->cacheRecordId = ship.cacheRecordCounter++;
    }
  }
  if (load->lighting.open && lights != 0) {
    if (lights < 0 || lights > MaxLightsPerCell ||
        !ReadBlockLighting(&load->lighting.bytes, static_cast<int>(lights), graphic)) {
      DropSideFile(&load->lighting, "lighting");
    } else {
      graphic->lightRecordId = ship.lightRecordCounter++;
    }
  }
  return LineApplied;
}

// Origins, statistics, placement by the centre of mass, visibility and light.
void FinishTextLoad(TextLoad* load, int64_t x, int64_t y, int64_t z, bool relight) {
  Ship& ship = *load->ship;
  RecomputeOriginsAndGraphicBlocks(ship);
  Stats* stats = ComputeShipStats(ship);
  if (stats) {
    free(ship.stats);
    ship.stats = stats;
    ship.posX = static_cast<int64_t>(static_cast<float>(x) - static_cast<float>(stats->centreX) * PositionUnitsPerBlock);
    ship.posY = static_cast<int64_t>(static_cast<float>(y) - static_cast<float>(stats->centreY) * PositionUnitsPerBlock);
    ship.posZ = static_cast<int64_t>(static_cast<float>(z) - static_cast<float>(stats->centreZ) * PositionUnitsPerBlock);
  }
  RecomputeAllVisibility(ship);
  if (load->cache.dropped) FreeAllMeshes(ship);
  if (!load->lighting.open && relight) {
    if (load->lighting.dropped) ClearAllLights(ship);
    RelightShip(ship);
  }
}

// --- Writer helpers ----------------------------------------------------------------------

void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) out->append(buffer, static_cast<size_t>(n < static_cast<int>(sizeof buffer) ? n : sizeof buffer - 1));
}

// A display name as one header line: control characters would end or break the line.
std::string HeaderName(const char* name) {
  std::string text(name ? name : "", name ? Utf8CutLength(name, MaxShipNameBytes) : 0);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return text;
}

int WriteGzFileWhole(const std::string& path, const std::string& text) {
  std::vector<uint8_t> packed;
  if (!GzipBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &packed)) {
    LogErrorFormat("Could not save %s: compression failed", path.c_str());
    return 0;
  }
  return WriteFileWhole(path.c_str(), packed.data(), packed.size());
}

int WriteGzFileWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> packed;
  if (!GzipBytes(bytes.data(), bytes.size(), &packed)) {
    LogErrorFormat("Could not save %s: compression failed", path.c_str());
    return 0;
  }
  return WriteFileWhole(path.c_str(), packed.data(), packed.size());
}

// The main file's text and the side files' bytes of a ship.
void BuildTextShipImage(const Ship& ship, bool withLighting, bool withCache, std::string* text,
                        std::vector<uint8_t>* lights, std::vector<uint8_t>* cache) {
  AppendFormat(text, "%s %d\n", "Version", 2);
  AppendFormat(text, "%s %d\n", "StringSection", 1);
  AppendFormat(text, "%s %s\n", "Name", HeaderName(ship.name).c_str());
  AppendFormat(text, "%s %d\n", "IntSection", 1);
  AppendFormat(text, "%s %d\n", "LightingCurrent", withLighting ? 1 : 0);
  AppendFormat(text, "%s %d\n", "CacheCurrent", withCache ? 1 : 0);
  AppendFormat(text, "%s %d\n", "FloatSection", 1);
  AppendFormat(text, "%s %f\n", "ComScruffiness", static_cast<double>(ship.ComScruffiness));
  AppendFormat(text, "%s %f\n", "MatScruffiness", static_cast<double>(ship.MatScruffiness));
  AppendFormat(text, "%s %d\n", "MainSection", 1);
  ForEachPresentBlock(ship, [&](const Block& block, const GraphicBlock* g, CellIndices at) {
    int lightCount = g ? LightCountOf(*g) : 0;
    int pointCount = g && HasMesh(*g) && GraphicDetailOf(g)->opaqueCount > 0 ? GraphicDetailOf(g)->opaqueCount : 0;
    const Material* material = MaterialOf(block.material);
    const Component* component = ComponentOf(block.component);
    AppendFormat(text, "%d %d %d %d %d %d %d %d %d %d %d %d %d\n", at.mega, at.super, at.chunk,
                 at.block, block.material, block.component, BlockStateOf(block.flags),
                 BlockFacingOf(block.flags), material ? material->id : 0,
                 component ? component->typeId : 0, lightCount, pointCount,
                 BlockSpinOf(block.flags));
    if (withLighting && g) WriteBlockLighting(*g, lights);
    if (withCache && g && pointCount > 0) WriteBlockCache(*g, cache);
  });
  AppendFormat(text, "%d %d %d %d %d %d %d %d %d %d %d %d\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Version-0 plating table: {facing, spin} per facing 1..6; facing 0 keeps the cell unchanged.
struct FacingSpin {
  uint8_t facing;
  uint8_t spin;
};
constexpr FacingSpin U = {0, 0};
constexpr FacingSpin PlatingTable[8][6] = {
    {U, U, {3, 0}, U, U, U},                                 // baseLink -7
    {U, {1, 2}, {2, 2}, U, U, U},                            // -6
    {{1, 1}, U, U, U, U, U},                                 // -5
    {U, {2, 3}, {3, 1}, {1, 0}, U, {6, 0}},                  // -4
    {{1, 0}, {1, 0}, {1, 2}, {1, 0}, {1, 0}, {1, 0}},        // -3
    {{1, 1}, {3, 1}, {3, 3}, {4, 1}, {3, 3}, {1, 0}},        // -2
    {{2, 1}, {1, 1}, {1, 3}, {2, 0}, {1, 3}, {2, 2}},        // the next component's is -2
    {{1, 0}, {2, 0}, {3, 2}, {3, 0}, {5, 0}, {3, 2}},        // 0, the next one's is not -2
};

}  // namespace

// --- Side-file steps -------------------------------------------------------------------------

void WriteBlockLighting(const GraphicBlock& graphic, std::vector<uint8_t>* out) {
  int count = LightCountOf(graphic);
  for (int i = 0; i < count; ++i) {
    const LightEntry& e = graphic.lights[i];
    PutS8(out, e.dx);
    PutS8(out, e.dy);
    PutS8(out, e.dz);
    PutU8(out, e.r);
    PutU8(out, e.g);
    PutU8(out, e.b);
    PutU8(out, e.occluders);
  }
}

void WriteBlockCache(const GraphicBlock& graphic, std::vector<uint8_t>* out) {
  int count = HasMesh(graphic) && GraphicDetailOf(graphic)->opaqueCount > 0 ? GraphicDetailOf(graphic)->opaqueCount : 0;
  const uint8_t* points = reinterpret_cast<const uint8_t*>(GraphicDetailOf(graphic)->opaquePoints);
  out->insert(out->end(), points, points + static_cast<size_t>(count) * MeshPointBytes);
  out->insert(out->end(), GraphicDetailOf(graphic)->opaqueColours,
              GraphicDetailOf(graphic)->opaqueColours + static_cast<size_t>(count) * MeshColourBytes);
}

int ReadBlockLighting(ByteCursor* file, int count, GraphicBlock* graphic) {
  FreeBlockLights(graphic);
  if (count <= 0) return 1;
  if (count > MaxLightsPerCell) return 0;
  if (CursorLeft(*file) < static_cast<size_t>(count) * LightEntryBytes) {
    file->failed = true;
    return 0;
  }
  LightEntry* lights = static_cast<LightEntry*>(malloc(sizeof(LightEntry) * static_cast<size_t>(count)));
  if (!lights) return 0;
  for (int i = 0; i < count; ++i) {
    LightEntry e;
    e.dx = ReadS8(file);
    e.dy = ReadS8(file);
    e.dz = ReadS8(file);
    e.r = ReadU8(file);
    e.g = ReadU8(file);
    e.b = ReadU8(file);
    e.occluders = ReadU8(file);
    if (!IsInLightRange(e.dx, e.dy, e.dz)) {
      free(lights);
      return 0;
    }
    lights[i] = e;
  }
  graphic->lights = lights;
  graphic->lightCount = static_cast<uint8_t>(count);
  return 1;
}

int ReadBlockCache(ByteCursor* file, int count, GraphicBlock* graphic) {
  FreeCellMesh(graphic);
  if (count <= 0) return 1;
  if (count > MaxCachedPoints) return 0;
  size_t pointBytes = static_cast<size_t>(count) * MeshPointBytes;
  size_t colourBytes = static_cast<size_t>(count) * MeshColourBytes;
  // Room for the count plus one point, as the mesher leaves its lists; the other three lists
  // exist (empty) because a mesh is all four lists.
  uint8_t* points = static_cast<uint8_t*>(calloc(static_cast<size_t>(count) + 1, MeshPointBytes));
  uint8_t* colours = static_cast<uint8_t*>(calloc(static_cast<size_t>(count) + 1, MeshColourBytes));
  uint8_t* spare[6];
  GraphicDetail* detail = EnsureGraphicDetail(graphic);
  bool allocated = points && colours && detail;
  for (int i = 0; i < 6; ++i) {
    spare[i] = static_cast<uint8_t*>(calloc(1, i % 2 == 0 ? MeshPointBytes : MeshColourBytes));
    allocated = allocated && spare[i];
  }
  bool ok = allocated && ReadBytes(file, points, pointBytes) && ReadBytes(file, colours, colourBytes);
  for (int i = 0; ok && i < count; ++i) {
    const uint8_t* p = points + MeshPointBytes * i;
    int16_t slot = static_cast<int16_t>(LoadU16(p + 4));
    ok = p[0] < 32 && p[1] < 32 && p[2] < 32 && slot >= 0 && slot < ComponentGraphicSlots;
  }
  if (!ok) {
    free(points);
    free(colours);
    for (uint8_t* p : spare) free(p);
    return 0;
  }
  detail->opaqueCount = static_cast<int16_t>(count);
  detail->opaqueColours = colours;
  detail->translucentPoints = reinterpret_cast<MeshPoint*>(spare[0]);
  detail->translucentColours = spare[1];
  detail->halfResPoints = reinterpret_cast<MeshPoint*>(spare[2]);
  detail->halfResColours = spare[3];
  detail->quarterResPoints = reinterpret_cast<MeshPoint*>(spare[4]);
  detail->quarterResColours = spare[5];
  detail->opaquePoints = reinterpret_cast<MeshPoint*>(points);  // last: it marks the mesh
  return 1;
}

int TranslateOldPlating(uint16_t* component, uint8_t* facing, uint8_t* spin) {
  int i = *component;
  if (!Components || i <= 0 || i >= ComponentCount) return 0;
  int link = Components[i].baseLink;
  bool nextIsMinusTwo = i + 1 < ComponentCount && Components[i + 1].baseLink == -2;
  int row = -1;
  if (link >= -7 && link <= -2) {
    row = link + 7;
  } else if (nextIsMinusTwo) {
    row = 6;
    i -= 1;
  } else if (link == 0) {
    row = 7;
  }
  if (i <= 0) return 0;
  int newLink = Components[i].baseLink;
  int translated = i + newLink + (newLink < -3 ? 1 : 0);
  if (translated <= 0 || translated >= ComponentCount) return 0;
  if (row >= 0 && *facing >= 1 && *facing <= 6) {
    FacingSpin cell = PlatingTable[row][*facing - 1];
    if (cell.facing != 0) {
      *facing = cell.facing;
      *spin = cell.spin;
    }
  }
  *component = static_cast<uint16_t>(translated);
  return 1;
}

// --- Loading -------------------------------------------------------------------------------

int LoadTextShipBytes(Ship& ship, const TextShipFileBytes& file, const char* source, int64_t x,
                      int64_t y, int64_t z) {
  ship.lightRecordCounter = 0;
  ship.cacheRecordCounter = 0;
  TextLoad load;
  load.ship = &ship;
  load.text.cursor = MakeTextCursor(file.ship.data, file.ship.length);

  char line[TextLineBytes];
  bool hasHeader = true;
  NextShipLine(&load.text, line);
  char key[64];
  const char* value = "";
  if (ParseBlockLine(line).fields >= BlockLineLeastFields) {
    LogWarning("Old school file! Don't worry, I can load it anyway!");
    hasHeader = false;
  } else if (SplitKey(line, key, &value) && !strcmp(key, "Version")) {
    load.version = static_cast<int16_t>(strtol(value, nullptr, 0));
    load.newRotation = true;
  } else {
    RewindShipText(&load.text);
  }

  bool lightingCurrent = false, cacheCurrent = false;
  if (hasHeader) ReadHeader(&load, &lightingCurrent, &cacheCurrent);
  LogInfo("Loaded first section of ship");
  if (lightingCurrent) load.lighting = OpenSideFile(file.lighting);
  if (!load.lighting.open) LogWarning("Lighting file problem. Loading will be slow.");
  if (cacheCurrent) load.cache = OpenSideFile(file.cache);
  if (!load.cache.open) LogWarning("Cache file problem. Expect movement lag while it rebuilds.");
  if (load.version == 0) LogWarning("Older ship. Will need to do block translations");
  if (load.text.pastEnd) LogError("Corrupted save file");

  int lineNumber = 0;
  TextBlockLine terminator{};
  bool sawTerminator = false;
  while (NextShipLine(&load.text, line)) {
    ++lineNumber;
    TextBlockLine block = ParseBlockLine(line);
    if (block.fields < BlockLineLeastFields) {
      LogInfoInt("Error on line ", lineNumber);
      continue;
    }
    LineOutcome outcome = ApplyBlockLine(&load, block, &terminator);
    if (outcome == LineOutOfMemory) return 0;
    if (outcome == LineSkipped) ++load.skippedLines;
    if (outcome == LineTerminator) {
      sawTerminator = true;
      break;
    }
  }
  if (load.skippedLines)
    LogWarningFormat("Ship file %s: skipped %u block lines with indices or values no cell can have",
                     source, load.skippedLines);
  if (!sawTerminator) {
    FinishTextLoad(&load, x, y, z, true);
    LogInfo("File may be loaded successfully.");
    return 1;
  }
  bool clean = terminator.mega == 0 && terminator.materialIndex == 0 &&
               terminator.componentIndex == 0;
  FinishTextLoad(&load, x, y, z, clean);
  if (!clean) return LogError("Save file appears corrupted.");
  LogInfo("Successfully loaded file!");
  return 1;
}

namespace {

// A side file's inflated bytes; absent when it cannot be opened. A damaged side file is kept
// up to its damage: the reader drops it at its first short read.
void ReadSideFile(const std::string& path, std::vector<uint8_t>* bytes, TextShipSideBytes* side) {
  side->present = ReadGzFile(path.c_str(), MaxTextShipFileBytes, bytes) != 0;
  side->data = bytes->data();
  side->length = bytes->size();
}

}  // namespace

int LoadTextShipFile(Ship& ship, const char* name, int64_t x, int64_t y, int64_t z) {
  ship.lightRecordCounter = 0;
  ship.cacheRecordCounter = 0;
  size_t nameLength = name ? strlen(name) : 0;
  if (!IsShipFileName(name, MaxTextFileNameChars) || nameLength <= 4) {
    LogErrorFormat("Ship not loaded: its name is not a usable file name");
    return 0;
  }
  std::string fileName(name, nameLength - 4);
  char* fileNameCopy = CopyString(fileName.c_str());
  if (fileNameCopy) {
    free(ship.fileName);
    ship.fileName = fileNameCopy;
  }
  std::string path = std::string("saves/") + name;
  std::vector<uint8_t> main, lights, cache;
  // A damaged main file is read up to its damage, as its lines before it are whole.
  if (!ReadGzFile(path.c_str(), MaxTextShipFileBytes, &main)) return LogError("Cannot open save file");
  TextShipFileBytes file{};
  file.ship = TextShipSideBytes{main.data(), main.size(), true};
  ReadSideFile("cache/" + fileName + ".hlc", &lights, &file.lighting);
  ReadSideFile("cache/" + fileName + ".hmc", &cache, &file.cache);
  return LoadTextShipBytes(ship, file, path.c_str(), x, y, z);
}

void AddShipFromTextFile(ShipListRecord& list, const char* name, int64_t x, int64_t y, int64_t z) {
  Ship* ship = PrepareNewShipRecord(list);
  if (!ship) return;
  if (!LoadTextShipFile(*ship, name, x, y, z) || !ship->stats) {
    LogWarning("Text ship file could not be loaded; no ship was added");
    DiscardNewShipRecord(list);
    return;
  }
  const uint16_t size[3] = {ship->stats->sizeX, ship->stats->sizeY, ship->stats->sizeZ};
  int64_t* position[3] = {&ship->posX, &ship->posY, &ship->posZ};
  for (int axis = 0; axis < 3; ++axis) {
    float shifted = static_cast<float>(*position[axis]) + static_cast<float>(size[axis]) / 2.0f * PositionUnitsPerBlock + 30000.0f;
    *position[axis] = static_cast<int64_t>(shifted);
  }
  CommitNewShipRecord(list);
}

// --- Writing -------------------------------------------------------------------------------

int SaveTextShipFile(Ship ship, const char* name, bool hasExtension, bool withLighting, bool withCache) {
  if (!IsShipFileName(name, MaxTextFileNameChars - (hasExtension ? 0 : 4))) {
    LogErrorFormat("Ship not saved: its name is not a usable file name");
    return 0;
  }
  std::string path = std::string("saves/") + name + (hasExtension ? "" : ".hvt");
  // The side files are named after the file they belong to, as the reader looks for them: a
  // ship saved under another name never leaves its lights beside someone else's file.
  size_t length = strlen(name);
  std::string fileName = hasExtension ? std::string(name, length > 4 ? length - 4 : 0) : name;
  if (fileName.empty()) withLighting = withCache = false;
  std::string lightPath = "cache/" + fileName + ".hlc", cachePath = "cache/" + fileName + ".hmc";
  std::string text;
  std::vector<uint8_t> lights, cache;
  LockMutex(&WorldMutex);
  BuildTextShipImage(ship, withLighting, withCache, &text, &lights, &cache);
  UnlockMutex(&WorldMutex);
  // Old side files go first: a crash before the new ones are written leaves a main file
  // whose side files are missing (recomputed on load), never ones of another content.
  if (withLighting) remove(lightPath.c_str());
  if (withCache) remove(cachePath.c_str());
  if (!WriteGzFileWhole(path, text)) return 0;
  if (withLighting) WriteGzFileWhole(lightPath, lights);
  if (withCache) WriteGzFileWhole(cachePath, cache);
  LogInfo("Successfully saved file!");
  return 1;
}

int ListTextShipFiles(char** list) {
  DIR* folder = opendir("saves");
  if (!folder) return LogError("Could not open saves directory!");
  int count = 0;
  while (struct dirent* entry = readdir(folder)) {
    if (count >= MaxListedTextShips) break;
    const char* name = entry->d_name;
    size_t length = strlen(name);
    if (name[0] == '.' || length < 3 || strcmp(name + length - 3, "hvt") != 0) continue;
    list[count] = CopyString(name);
    if (list[count]) ++count;
  }
  closedir(folder);
  list[count] = CopyString("END");
  return count;
}
