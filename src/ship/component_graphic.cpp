// Component pictures: the .3mp reader, the .cgc cache and the visible-voxel list.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/helpers.h"
#include "core/log.h"
#include "ship/components.h"

namespace {

constexpr const char* PictureFolder = "config/graphics/components/";
constexpr size_t PictureHeaderBytes = 32;
constexpr size_t PictureVoxelBytes = ComponentGraphicSlots * 4;
constexpr size_t PictureFileBytes = PictureHeaderBytes + PictureVoxelBytes;
constexpr const char* VersionWarning =
    "Version number of Graphic File is not one that I recognize. I'll try to import anyway, "
    "but don't be surprised if it looks wrong or causes errors.";

uint32_t ReadUint32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

std::string PicturePath(const char* name, const char* extension) {
  return std::string(PictureFolder) + name + extension;
}

int LogPathError(const std::string& path, const char* what) {
  std::string message = path + what;
  return LogError(message.c_str());
}

// Copies the voxel bytes into the picture and counts its filled voxels; returns the fill
// percentage, at least 1.
uint8_t StoreVoxels(ComponentGraphic* graphic, const uint8_t* voxels, uint16_t* opaque,
                    uint16_t* translucent) {
  int filled = 0, opaqueCount = 0, translucentCount = 0;
  for (int i = 0; i < ComponentGraphicSlots; ++i) {
    ComponentVoxel& slot = graphic->voxels[i];
    slot.blue = voxels[i * 4 + 0];
    slot.green = voxels[i * 4 + 1];
    slot.red = voxels[i * 4 + 2];
    slot.kind = voxels[i * 4 + 3];
    slot.run[0] = slot.run[1] = 0;
    if (slot.kind != 0) {
      ++filled;
      if (slot.kind >= 250) {
        ++opaqueCount;
      } else {
        ++translucentCount;
      }
    }
  }
  *opaque = static_cast<uint16_t>(opaqueCount);
  *translucent = static_cast<uint16_t>(translucentCount);
  int percent = static_cast<int>(filled / 40.96);
  return static_cast<uint8_t>(percent == 0 ? 1 : percent);
}

bool IsUsableGraphicName(const char* name) {
  if (IsSafeFileName(name, GraphicNameSize - 1)) return true;
  LogInfoString("Component graphic name refused, it must be a plain file name:", name);
  return false;
}

}  // namespace

uint8_t LoadComponentGraphic(ComponentGraphic* graphic, const char* name, uint16_t* opaque,
                             uint16_t* translucent) {
  if (!IsUsableGraphicName(name)) return 0;
  std::string path = PicturePath(name, ".3mp");
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return LogPathError(path, " - Unable to open Component Graphic file");
  uint8_t* bytes = static_cast<uint8_t*>(malloc(PictureFileBytes));
  if (!bytes) {
    fclose(file);
    return LogError("Couldn't allocate enough memory for graphics data");
  }
  size_t length = fread(bytes, 1, PictureFileBytes, file);
  fclose(file);

  uint8_t result = 0;
  if (length < 3 || memcmp(bytes, "3MP", 3) != 0) {
    LogError("Component Graphic file not in 3MP format!");
  } else if (length < PictureHeaderBytes) {
    LogPathError(path, " - Component Graphic file is too short for its header");
  } else if (length < PictureFileBytes) {
    LogPathError(path, " - Component Graphic file is cut short: fewer than 4,096 voxels");
  } else {
    if (ReadUint32(bytes + 3) != 2) LogWarning(VersionWarning);
    for (int axis = 0; axis < 3; ++axis) {
      if (ReadUint32(bytes + 7 + 4 * axis) != 16) {
        LogWarning("File is the wrong size. I'll try to import anyway, but don't be surprised "
                   "if it looks wrong or causes errors.");
      }
    }
    if (bytes[31] != 0) {
      LogWarning("File is compressed, and I don't know how to deal with that. I'll try to "
                 "load anyway, in case the file is lying to me.");
    }
    result = StoreVoxels(graphic, bytes + PictureHeaderBytes, opaque, translucent);
  }
  free(bytes);
  return result;
}

namespace {

bool IsInteriorVoxel(const ComponentGraphic* graphic, int index) {
  int i = index >> 8, j = (index >> 4) & 15, k = index & 15;
  if (i == 0 || i == 15 || j == 0 || j == 15 || k == 0 || k == 15) return false;
  const int steps[3] = {1, 16, 256};
  for (int step : steps) {
    if (graphic->voxels[index + step].kind < 250) return false;
    if (graphic->voxels[index - step].kind < 250) return false;
  }
  return true;
}

void StoreRun(ComponentVoxel* slot, int value) {
  slot->run[0] = static_cast<uint8_t>(value & 0xFF);
  slot->run[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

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
  if (pending > 0) StoreRun(&list->voxels[ComponentGraphicSlots - pending], pending - 1);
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
  uint8_t bytes[1 + PictureVoxelBytes];
  bytes[0] = 1;
  for (int i = 0; i < ComponentGraphicSlots; ++i) {
    const ComponentVoxel& slot = graphic->voxels[i];
    bytes[1 + i * 4 + 0] = slot.blue;
    bytes[1 + i * 4 + 1] = slot.green;
    bytes[1 + i * 4 + 2] = slot.red;
    bytes[1 + i * 4 + 3] = slot.kind;
  }
  int written = gzwrite(file, bytes, sizeof bytes);
  int closed = gzclose(file);
  if (written != static_cast<int>(sizeof bytes) || closed != Z_OK) {
    return LogPathError(path, " - Unable to write Component Graphic file");
  }
  return 1;
}

uint8_t LoadComponentGraphicCache(ComponentGraphic* graphic, const char* name,
                                  uint16_t* opaque, uint16_t* translucent) {
  if (!IsUsableGraphicName(name)) return 0;
  std::string path = PicturePath(name, ".cgc");
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return LogPathError(path, " - Unable to open Component Graphic file");
  gzbuffer(file, 1024 * 1024);
  uint8_t* bytes = static_cast<uint8_t*>(malloc(1 + PictureVoxelBytes));
  if (!bytes) {
    gzclose(file);
    return LogError("Couldn't allocate enough memory for graphics data");
  }
  int length = gzread(file, bytes, 1 + PictureVoxelBytes);
  gzclose(file);
  uint8_t result = 0;
  if (length != static_cast<int>(1 + PictureVoxelBytes)) {
    LogPathError(path, " - Component Graphic cache is damaged or cut short");
  } else {
    if (bytes[0] != 1) LogWarning(VersionWarning);
    result = StoreVoxels(graphic, bytes + 1, opaque, translucent);
  }
  free(bytes);
  return result;
}
