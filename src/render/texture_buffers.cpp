/*
 * Sizes and creates the GL buffer textures that hold the position and colour of each voxel
 * instance. The size is computed without touching GL, then the accepted voxel count is written
 * back to the options and the buffers are allocated empty. MaxTextureBufferSize must be set
 * beforehand: at 0 the limit is 0 and so are both sizes.
 */
#include "render/texture_buffers.h"

#include <GL/glew.h>

#include "core/log.h"
#include "core/options.h"
#include "render/graphics.h"

int32_t MaxTextureBufferSize = 0;
int32_t VoxelBufferInstances = 0;
unsigned int LocTextureBuffer = 0;
unsigned int LocTextureId = 0;
unsigned int ColTextureBuffer = 0;
unsigned int ColTextureId = 0;

VoxelBufferSize ComputeVoxelBufferSize(int32_t maxVoxels, int32_t maxTexels) {
  VoxelBufferSize size{};
  int32_t voxels = maxVoxels;
  if (voxels < MaxVoxelsLowest) voxels = MaxVoxelsLowest;
  if (voxels > MaxVoxelsHighest) voxels = MaxVoxelsHighest;
  size.clamped = voxels != maxVoxels;
  size.maxVoxels = voxels;

  // At 16 bytes per instance this minimum holds 2062500 instances, enough for up to 2000000 voxels
  // with some spare.
  uint32_t bytes = 33000000u;
  if (static_cast<uint32_t>(voxels) >= 2000001u) {
    // Adds a fifth as headroom: 3000000 voxels ask for about 57.6 million bytes, or 3.6 million
    // instances.
    bytes = static_cast<uint32_t>(static_cast<float>(voxels) * 1.2f * 4.0f * 4.0f);
  }
  // The GPU's limit counts texels; each instance is one texel in either buffer.
  const uint32_t instances = bytes / LocBytesPerInstance;
  const uint32_t limit = maxTexels > 0 ? static_cast<uint32_t>(maxTexels) : 0u;
  if (limit < instances) {
    bytes = limit * LocBytesPerInstance;
    // With a limit of 1000000 texels, 1500000 voxels drop to 1000000 and the position buffer to
    // 16000000 bytes. A count already within the limit stays, though the buffer still shrinks.
    if (static_cast<uint32_t>(voxels) > limit) size.maxVoxels = static_cast<int32_t>(limit);
    size.capped = true;
  }
  size.locBytes = bytes;
  size.colBytes = bytes / 4;  // one RGBA8 texel per RGBA32F texel
  return size;
}

namespace {

void CreateBufferTexture(GLenum unit, GLsizeiptr bytes, GLenum format, unsigned int* buffer,
                         unsigned int* texture, bool labelled) {
  glActiveTexture(unit);
  if (labelled) CheckGLError("TextureBufferInit1");
  glGenBuffers(1, buffer);
  if (labelled) CheckGLError("TextureBufferInit2");
  glBindBuffer(GL_TEXTURE_BUFFER, *buffer);
  if (labelled) CheckGLError("TextureBufferInit3");
  // Null data reserves the storage without filling it.
  glBufferData(GL_TEXTURE_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
  if (labelled) CheckGLError("TextureBufferInit4");
  glGenTextures(1, texture);
  if (labelled) CheckGLError("TextureBufferInit5");
  glBindTexture(GL_TEXTURE_BUFFER, *texture);
  if (labelled) CheckGLError("TextureBufferInit6");
  glTexBuffer(GL_TEXTURE_BUFFER, format, *buffer);
  if (labelled) CheckGLError("TextureBufferInit7");
}

}  // namespace

void InitVoxelTextureBuffers() {
  const int32_t requested = Options.MaxVoxels;
  const VoxelBufferSize size = ComputeVoxelBufferSize(requested, MaxTextureBufferSize);
  if (size.clamped) {
    LogWarning("MaxVoxels in the options is out of range; using the nearest allowed value.");
    LogInfoInt("MaxVoxels:", size.maxVoxels);
  }
  // Written back so that later readers of the option see the count the buffers were sized for.
  Options.MaxVoxels = size.maxVoxels;
  VoxelBufferInstances = static_cast<int32_t>(size.locBytes / LocBytesPerInstance);
  LogInfoInt("MaxMaxVoxels:", MaxTextureBufferSize / static_cast<int32_t>(LocBytesPerInstance));
  CheckGLError("TextureBufferInit0");

  CreateBufferTexture(GL_TEXTURE0, size.locBytes, GL_RGBA32F, &LocTextureBuffer, &LocTextureId,
                      true);
  CreateBufferTexture(GL_TEXTURE1, size.colBytes, GL_RGBA8, &ColTextureBuffer, &ColTextureId,
                      false);
  CheckGLError("TextureBufferInitFin");
}

// Both textures hold 1024 texels: 16384 / 16 and 4096 / 4. The names are not kept, so afterwards
// the textures are reached through units 3 and 4.
void InitExtraTextureBuffers() {
  unsigned int buffer = 0;
  unsigned int texture = 0;
  CreateBufferTexture(GL_TEXTURE3, 16384, GL_RGBA32F, &buffer, &texture, false);
  CreateBufferTexture(GL_TEXTURE4, 4096, GL_RGBA8, &buffer, &texture, false);
}
