/*
 * Picks one of a box's packed pixels to stand for them all, either by counting equal pixels or by
 * ordering them on a brightness key.
 */
#include "raster/LabelFilter.h"

#include <algorithm>
#include <array>
#include <vector>

namespace ardentile {
namespace {

uint32_t Mode(const uint32_t* pixels, std::size_t count) {
  uint32_t best = pixels[0];
  std::size_t bestCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // A pixel seen before was counted then.
    if (std::find(pixels, pixels + i, pixels[i]) != pixels + i) continue;
    const auto n = static_cast<std::size_t>(std::count(pixels + i, pixels + count, pixels[i]));
    // Strictly greater, so on a tie the earlier pixel stays: A B B A gives A.
    if (n > bestCount) best = pixels[i], bestCount = n;
  }
  return best;
}

uint64_t MedianKey(uint32_t pixel) {
  const uint64_t sum = (pixel >> 16) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
  // The sum sits above the 24 pixel bits and so decides first: 0x010203 has sum 6 and key
  // 0x06010203.
  return sum << 24 | pixel;
}

uint32_t Median(const uint32_t* pixels, std::size_t count) {
  // A halving's four pixels need no allocation.
  std::array<uint64_t, 16> few{};
  std::vector<uint64_t> many(count > few.size() ? count : 0);
  uint64_t* keys = count > few.size() ? many.data() : few.data();
  for (std::size_t i = 0; i < count; ++i) keys[i] = MedianKey(pixels[i]);
  // For four keys this is index 1, the lower of the two middle ones.
  uint64_t* middle = keys + (count - 1) / 2;
  std::nth_element(keys, middle, keys + count);
  return static_cast<uint32_t>(*middle & 0xFFFFFF);
}

}  // namespace

uint32_t PickLabel(const uint32_t* pixels, std::size_t count, TLabelFilter filter) {
  return filter == TLabelFilter::Mode ? Mode(pixels, count) : Median(pixels, count);
}

}  // namespace ardentile
