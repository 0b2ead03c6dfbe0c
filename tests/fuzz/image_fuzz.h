// The image harnesses' common step: the size the file claims (when small) is the size asked
// for, so that the decoders get past the size check; a fixed size otherwise.
#pragma once
#include <cstdint>
#include <vector>

#include "fuzz_support.h"

constexpr uint32_t LargestFuzzImageSide = 256;

inline uint32_t FuzzImageSide(uint32_t claimed) {
  return claimed >= 1 && claimed <= LargestFuzzImageSide ? claimed : 16;
}

template <typename Loader>
void LoadFuzzImage(const uint8_t* data, size_t size, uint32_t claimedWidth, uint32_t claimedHeight,
                   Loader load) {
  const uint32_t width = FuzzImageSide(claimedWidth), height = FuzzImageSide(claimedHeight);
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  load(pixels.data(), data, size, width, height);
}
