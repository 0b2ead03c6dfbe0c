#include <gtest/gtest.h>

#include "render/texture_buffers.h"

namespace {

TEST(VoxelBufferSize, SizeRuleAndGpuCap) {
  struct Case {
    const char* name;
    int32_t maxVoxels;
    int32_t maxTexels;
    uint32_t locBytes;
    int32_t budget;
    bool capped;
    bool clamped;
  };
  const Case cases[] = {
      {"default budget", 1000000, 134217728, 33000000, 1000000, false, false},
      {"two million", 2000000, 134217728, 33000000, 2000000, false, false},
      // 2000001 x 1.2 x 4 x 4 with every product rounded to single precision.
      {"above two million", 2000001, 134217728,
       static_cast<uint32_t>(2000001.0f * 1.2f * 4.0f * 4.0f), 2000001, false, false},
      // The limit counts texels: 65,536 instances of 16 bytes, and the budget follows it.
      {"small GPU", 1000000, 65536, 65536u * 16u, 65536, true, false},
      // A limit that still holds the budget caps the buffer but not the budget.
      {"limit above budget", 1000000, 1500000, 1500000u * 16u, 1000000, true, false},
      {"no limit reported", 1000000, 0, 0, 0, true, false},
      {"negative from the file", -5, 134217728, 33000000, MaxVoxelsLowest, false, true},
      {"huge from the file", 2147483647, 134217728,
       static_cast<uint32_t>(static_cast<float>(MaxVoxelsHighest) * 1.2f * 4.0f * 4.0f),
       MaxVoxelsHighest, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VoxelBufferSize size = ComputeVoxelBufferSize(c.maxVoxels, c.maxTexels);
    EXPECT_EQ(size.locBytes, c.locBytes);
    EXPECT_EQ(size.colBytes, c.locBytes / 4);
    EXPECT_EQ(size.maxVoxels, c.budget);
    EXPECT_EQ(size.capped, c.capped);
    EXPECT_EQ(size.clamped, c.clamped);
    // Whatever the inputs, both buffers hold the budget within the GPU's limit.
    EXPECT_LE(static_cast<uint32_t>(size.maxVoxels), size.locBytes / 16);
    EXPECT_LE(size.colBytes / 4, static_cast<uint32_t>(c.maxTexels));
  }
}

}  // namespace
