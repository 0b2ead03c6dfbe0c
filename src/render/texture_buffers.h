// The two voxel texture buffers the instanced draw reads: per-instance position and scale
// (RGBA32F, unit 0) and colour (RGBA8, unit 1), sized once from MaxVoxels and the GPU's limit.
#pragma once
#include <cstdint>

extern int32_t MaxTextureBufferSize;
// The instances the voxel buffers made at start-up hold; 0 before they exist.
extern int32_t VoxelBufferInstances;  // GL_MAX_TEXTURE_BUFFER_SIZE, in texels
extern unsigned int LocTextureBuffer;
extern unsigned int LocTextureId;
extern unsigned int ColTextureBuffer;
extern unsigned int ColTextureId;

// Bytes per instance in the position buffer (four floats) and the colour buffer (four bytes).
constexpr uint32_t LocBytesPerInstance = 16;
constexpr uint32_t ColBytesPerInstance = 4;
// The range of MaxVoxels the buffers are sized for; values outside are brought to the edge.
constexpr int32_t MaxVoxelsLowest = 1000;
constexpr int32_t MaxVoxelsHighest = 10000000;

struct VoxelBufferSize {
  uint32_t locBytes;   // size of the position buffer
  uint32_t colBytes;   // size of the colour buffer, a quarter of it
  int32_t maxVoxels;   // the voxel budget that fits
  bool capped;         // the GPU's limit lowered the size
  bool clamped;        // MaxVoxels was outside MaxVoxelsLowest..MaxVoxelsHighest
};

// The size rule: 33,000,000 bytes up to 2,000,000 voxels, else MaxVoxels x 1.2 instances of
// 16 bytes; a GPU limit (in texels) below the instances that needs caps it, and the budget with it.
VoxelBufferSize ComputeVoxelBufferSize(int32_t maxVoxels, int32_t maxTexels);

// Sizes the buffers from Options.MaxVoxels and MaxTextureBufferSize, lowers Options.MaxVoxels
// to what fits, and creates both buffers with their buffer textures.
void InitVoxelTextureBuffers();
// Two small spare buffer textures on units 3 and 4.
void InitExtraTextureBuffers();
