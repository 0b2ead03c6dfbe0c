// Component pictures: the .3mp reader, the .cgc cache and the visible-voxel list.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_cursor.h"
#include "core/file_bytes.h"
#include "core/helpers.h"
#include "core/log.h"
#include "ship/components.h"

namespace {

constexpr const char* PictureFolder = "config/graphics/components/";
constexpr size_t PictureHeaderBytes = 32;
// Four bytes per voxel on disk, 4,096 * 4 = 16,384, against six in memory: the run length is not
// stored. A .3mp file therefore needs 32 + 16,384 = 16,416 bytes, and an inflated cache 16,385.
constexpr size_t PictureVoxelBytes = ComponentGraphicSlots * 4;
constexpr size_t PictureFileBytes = PictureHeaderBytes + PictureVoxelBytes;
constexpr size_t CacheFileBytes = 1 + PictureVoxelBytes;  // version byte, then the voxels
constexpr const char* VersionWarning =
    "Version number of Graphic File is not one that I recognize. I'll try to import anyway, "
    "but don't be surprised if it looks wrong or causes errors.";

std::string PicturePath(const char* name, const char* extension) {
  return std::string(PictureFolder) + name + extension;
}

int LogPathError(const std::string& path, const char* what) {
  std::string message = path + what;
  return LogError(message.c_str());
}

// Reads the voxels (blue, green, red, kind) into the picture and counts its filled voxels;
// returns the fill percentage, at least 1. The caller has checked that they are all there.
uint8_t StoreVoxels(ComponentGraphic* graphic, ByteCursor* voxels, uint16_t* opaque,
                    uint16_t* translucent) {
  int filled = 0, opaqueCount = 0, translucentCount = 0;
  for (int i = 0; i < ComponentGraphicSlots; ++i) {
    ComponentVoxel& slot = graphic->voxels[i];
    slot.blue = ReadU8(voxels);
    slot.green = ReadU8(voxels);
    slot.red = ReadU8(voxels);
    slot.kind = ReadU8(voxels);
    slot.run[0] = slot.run[1] = 0;
    if (slot.kind != 0) {
      ++filled;
      // Kinds 250 to 255 count as opaque, 1 to 249 as translucent. IsInteriorVoxel and
      // BuildVisibleVoxelList use the same limit, so the three must change together.
      if (slot.kind >= 250) {
        ++opaqueCount;
      } else {
        ++translucentCount;
      }
    }
  }
  *opaque = static_cast<uint16_t>(opaqueCount);
  *translucent = static_cast<uint16_t>(translucentCount);
  // Truncated, not rounded: 1,000 filled voxels give 24. Anything under 1 becomes 1, even for a
  // wholly empty picture, because 0 means a failed load.
  int percent = static_cast<int>(filled / 40.96);
  return static_cast<uint8_t>(percent == 0 ? 1 : percent);
}

// The .3mp header: "3MP", the version, the three sides, spare bytes, then the compression
// byte at offset 31.
struct PictureHeader {
  uint8_t magic[3];
  uint32_t version;
  uint32_t sides[3];
  uint8_t compressed;
};
constexpr size_t PictureSpareBytes = 12;

// Reads field by field because the struct is padded in memory and does not match the file. The
// bytes add up to 3 + 4 + 12 + 12 + 1 = 32, which leaves the cursor on the first voxel for
// StoreVoxels.
PictureHeader ReadPictureHeader(ByteCursor* cursor) {
  PictureHeader header{};
  ReadBytes(cursor, header.magic, sizeof header.magic);
  header.version = ReadU32(cursor);
  for (uint32_t& side : header.sides) side = ReadU32(cursor);
  SkipBytes(cursor, PictureSpareBytes);
  header.compressed = ReadU8(cursor);
  return header;
}

// PicturePath joins the name into a path unchanged, so the three functions that take a name call
// this before building one.
bool IsUsableGraphicName(const char* name) {
  if (IsSafeFileName(name, GraphicNameSize - 1)) return true;
  LogInfoString("Component graphic name refused, it must be a plain file name:", name);
  return false;
}

}  // namespace

// Data that is too short or lacks the magic ends the load before the picture or counts are
// written. An unknown version, side or compression byte only logs a warning, and the voxels are
// still read as plain 4-byte records from offset 32. source must not be null, since it is copied
// into a string in every case.
uint8_t LoadComponentGraphicBytes(ComponentGraphic* graphic, const uint8_t* data, size_t length,
                                  const char* source, uint16_t* opaque, uint16_t* translucent) {
  const std::string path = source;
  ByteCursor cursor = MakeCursor(data, length);
  if (length < 3 || memcmp(data, "3MP", 3) != 0) {
    return LogError("Component Graphic file not in 3MP format!");
  }
  if (length < PictureHeaderBytes) {
    return LogPathError(path, " - Component Graphic file is too short for its header");
  }
  if (length < PictureFileBytes) {
    return LogPathError(path, " - Component Graphic file is cut short: fewer than 4,096 voxels");
  }
  const PictureHeader header = ReadPictureHeader(&cursor);
  if (header.version != 2) LogWarning(VersionWarning);
  for (uint32_t side : header.sides) {
    if (side != 16) {
      LogWarning("File is the wrong size. I'll try to import anyway, but don't be surprised "
                 "if it looks wrong or causes errors.");
    }
  }
  if (header.compressed != 0) {
    LogWarning("File is compressed, and I don't know how to deal with that. I'll try to "
               "load anyway, in case the file is lying to me.");
  }
  return StoreVoxels(graphic, &cursor, opaque, translucent);
}

uint8_t LoadComponentGraphic(ComponentGraphic* graphic, const char* name, uint16_t* opaque,
                             uint16_t* translucent) {
  if (!IsUsableGraphicName(name)) return 0;
  std::string path = PicturePath(name, ".3mp");
  std::vector<uint8_t> bytes;
  // Only the header and the first 4,096 voxels are read, whatever sides the header gives: they
  // are 32-bit, so the format describes a file of any size, and the bytes after those voxels
  // are never looked at. A file of any size is therefore read (its front part); only what is no
  // regular file is refused.
  if (ReadFileFirstBytes(path.c_str(), PictureFileBytes, &bytes) == 0) {
    return LogPathError(path, " - Unable to open Component Graphic file");
  }
  return LoadComponentGraphicBytes(graphic, bytes.data(), bytes.size(), path.c_str(), opaque,
                                   translucent);
}

namespace {

// A voxel is interior when all six face neighbours are opaque; its own kind does not matter, so an
// enclosed translucent voxel is hidden too. Index 273 splits into (1, 1, 1), with neighbours 272
// and 274, 257 and 289, 17 and 529.
bool IsInteriorVoxel(const ComponentGraphic* graphic, int index) {
  int i = index >> 8, j = (index >> 4) & 15, k = index & 15;
  // Keeps the steps below inside the picture: from slot 15, where k is 15, a step of 1 would land
  // on slot 16, the start of the next row, and a step back of 256 would leave the array.
  if (i == 0 || i == 15 || j == 0 || j == 15 || k == 0 || k == 15) return false;
  const int steps[3] = {1, 16, 256};
  for (int step : steps) {
    if (graphic->voxels[index + step].kind < 250) return false;
    if (graphic->voxels[index - step].kind < 250) return false;
  }
  return true;
}

void StoreRun(ComponentVoxel* slot, int value) { StoreU16(slot->run, static_cast<uint16_t>(value)); }

}  // namespace

// Copies the voxels that can be seen to the same slots of the list and marks each stretch of
// hidden ones, empty or interior, in its first slot. With slots 0 to 4 hidden and 5 visible,
// pending reaches 5 and slot 0 gets run 4. graphic and list must be different objects, because the
// list is wiped first.
uint16_t BuildVisibleVoxelList(const ComponentGraphic* graphic, ComponentGraphic* list,
                               uint16_t* opaque, uint16_t* translucent) {
  memset(list, 0, sizeof(ComponentGraphic));
  int pending = 0, visible = 0, opaqueCount = 0, translucentCount = 0;
  for (int index = 0; index < ComponentGraphicSlots; ++index) {
    const ComponentVoxel& voxel = graphic->voxels[index];
    if (voxel.kind == 0 || IsInteriorVoxel(graphic, index)) {
      ++pending;
      continue;
    }
    if (pending > 0) StoreRun(&list->voxels[index - pending], pending - 1);
    ComponentVoxel& slot = list->voxels[index];
    slot.blue = voxel.blue;
    slot.green = voxel.green;
    slot.red = voxel.red;
    slot.kind = voxel.kind;
    if (voxel.kind >= 250) {
      ++opaqueCount;
    } else {
      ++translucentCount;
    }
    ++visible;
    pending = 0;
  }
  // Closes a run that reaches the end of the picture. A wholly empty picture has pending 4,096 and
  // stores 4,095 in slot 0.
  if (pending > 0) StoreRun(&list->voxels[ComponentGraphicSlots - pending], pending - 1);
  // Slot 4,095 is a corner and can't be interior, so it is hidden only when empty. It then gets
  // run 1, replacing the 0 just stored if the last run is that one slot.
  if (graphic->voxels[ComponentGraphicSlots - 1].kind == 0) {
    StoreRun(&list->voxels[ComponentGraphicSlots - 1], 1);
  }
  *opaque = static_cast<uint16_t>(opaqueCount);
  *translucent = static_cast<uint16_t>(translucentCount);
  return static_cast<uint16_t>(visible);
}

int SaveComponentGraphicCache(const ComponentGraphic* graphic, const char* name) {
  if (!IsUsableGraphicName(name)) return 0;
  std::string path = PicturePath(name, ".cgc");
  gzFile file = gzopen(path.c_str(), "wb");
  if (!file) return LogPathError(path, " - Unable to open Component Graphic file for write");
  gzbuffer(file, 1024 * 1024);
  uint8_t bytes[CacheFileBytes];
  bytes[0] = 1;
  for (int i = 0; i < ComponentGraphicSlots; ++i) {
    const ComponentVoxel& slot = graphic->voxels[i];
    bytes[1 + i * 4 + 0] = slot.blue;
    bytes[1 + i * 4 + 1] = slot.green;
    bytes[1 + i * 4 + 2] = slot.red;
    bytes[1 + i * 4 + 3] = slot.kind;
  }
  int written = gzwrite(file, bytes, sizeof bytes);
  // Compressed data may still be buffered after gzwrite, so a full disk may show up only in
  // gzclose. Both results are checked after the close, so the handle is released either way.
  int closed = gzclose(file);
  if (written != static_cast<int>(sizeof bytes) || closed != Z_OK) {
    return LogPathError(path, " - Unable to write Component Graphic file");
  }
  return 1;
}

uint8_t LoadComponentGraphicCacheBytes(ComponentGraphic* graphic, const uint8_t* data,
                                       size_t length, const char* source, uint16_t* opaque,
                                       uint16_t* translucent) {
  if (length != CacheFileBytes) {
    return LogPathError(source, " - Component Graphic cache is damaged or cut short");
  }
  ByteCursor cursor = MakeCursor(data, length);
  // Reading the version byte also moves the cursor to the first voxel, so the read is needed even
  // apart from the check.
  if (ReadU8(&cursor) != 1) LogWarning(VersionWarning);
  return StoreVoxels(graphic, &cursor, opaque, translucent);
}

uint8_t LoadComponentGraphicCache(ComponentGraphic* graphic, const char* name,
                                  uint16_t* opaque, uint16_t* translucent) {
  if (!IsUsableGraphicName(name)) return 0;
  std::string path = PicturePath(name, ".cgc");
  std::vector<uint8_t> bytes;
  // Inflated bytes after the voxels are never looked at.
  if (!ReadGzFile(path.c_str(), CacheFileBytes, &bytes)) {
    return LogPathError(path, " - Unable to open Component Graphic file");
  }
  return LoadComponentGraphicCacheBytes(graphic, bytes.data(), bytes.size(), path.c_str(), opaque,
                                        translucent);
}
