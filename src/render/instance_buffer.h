// The back arrays of the render list as the instance emitters write them: four floats (x, y,
// z, scale) and four colour bytes per instance, kept at Options.RenderListCapacity elements.
#pragma once
#include <cstdint>

// How often the back arrays grow: one whole component picture of instances.
constexpr int32_t InstanceGrowthFloats = 16384;
constexpr int FloatsPerInstance = 4;

// A view of the back arrays of a render list. positions holds RenderListCapacity floats and
// colours RenderListCapacity bytes (one colour byte per float); length counts the floats
// written so far. The render list owns the arrays; the emitters only grow and fill them.
struct InstanceBackBuffer {
  uint32_t* length;
  float** positions;
  uint8_t** colours;
};

// Raises Options.RenderListCapacity by step elements and resizes both arrays to it. 1 on
// success; 0 after logging when memory ran out (capacity unchanged, contents kept).
int GrowInstanceBackBuffer(const InstanceBackBuffer& buffer, int32_t step);

// Grows by InstanceGrowthFloats until `floats` more floats fit behind the length. 1 when they
// fit, 0 when growing failed.
int EnsureInstanceRoom(const InstanceBackBuffer& buffer, uint32_t floats);

// Appends one instance; the caller has made room.
inline void AppendInstance(const InstanceBackBuffer& buffer, float x, float y, float z, float scale,
                           uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  uint32_t at = *buffer.length;
  float* position = *buffer.positions + at;
  uint8_t* colour = *buffer.colours + at;
  position[0] = x;
  position[1] = y;
  position[2] = z;
  position[3] = scale;
  colour[0] = red;
  colour[1] = green;
  colour[2] = blue;
  colour[3] = alpha;
  *buffer.length = at + FloatsPerInstance;
}
