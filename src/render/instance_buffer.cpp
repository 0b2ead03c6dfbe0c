// Growth of the render list's back arrays, kept in step with Options.RenderListCapacity.
#include "render/instance_buffer.h"

#include <cstdlib>

#include "core/log.h"
#include "core/options.h"

// The new capacity is stored only after both resizes. If the colours fail to grow, the enlarged
// positions array stays in place and the old capacity still holds for both.
int GrowInstanceBackBuffer(const InstanceBackBuffer& buffer, int32_t step) {
  int64_t wanted = static_cast<int64_t>(Options.RenderListCapacity.load()) + step;
  // The limit, 536870911 elements, keeps the float array's byte size within INT32_MAX.
  if (step <= 0 || wanted > INT32_MAX / static_cast<int64_t>(sizeof(float)))
    return LogError("Render list cannot grow any further.");
  size_t capacity = static_cast<size_t>(wanted);
  float* positions = static_cast<float*>(realloc(*buffer.positions, capacity * sizeof(float)));
  if (!positions) return LogError("Could not grow the render list.");
  *buffer.positions = positions;
  uint8_t* colours = static_cast<uint8_t*>(realloc(*buffer.colours, capacity));
  if (!colours) return LogError("Could not grow the render list.");
  *buffer.colours = colours;
  Options.RenderListCapacity = static_cast<int32_t>(wanted);
  return 1;
}

int EnsureInstanceRoom(const InstanceBackBuffer& buffer, uint32_t floats) {
  // Summed in 64 bits so it cannot wrap. With capacity 16384, length 16380 and 8 more floats,
  // 16388 does not fit, so one step makes it 32768.
  while (static_cast<uint64_t>(Options.RenderListCapacity.load()) <
         static_cast<uint64_t>(*buffer.length) + floats) {
    if (!GrowInstanceBackBuffer(buffer, InstanceGrowthFloats)) return 0;
  }
  return 1;
}
