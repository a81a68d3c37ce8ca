/*
 * Cuts the longer side into equal rounded-up lengths, and the last strip takes the remainder.
 */
#include "stream/region_split.h"

#include <algorithm>

namespace kestova {

std::vector<Region> split_region(const Region& region, std::uint64_t n) {
  const std::uint32_t longer = std::max(region.width, region.height);
  // A 1000 x 100 region with n 40 is capped at 31, which gives pieces of 33 and a last strip 10
  // wide.
  n = std::min<std::uint64_t>(n, longer / 32);
  if (n < 2) return {region};
  const std::uint32_t piece = static_cast<std::uint32_t>((longer + n - 1) / n);
  const bool vertical = region.width > region.height;
  std::vector<Region> strips;
  strips.reserve((longer + piece - 1) / piece);
  for (std::uint32_t offset = 0; offset < longer;) {
    const std::uint32_t length = std::min(piece, longer - offset);
    if (vertical) {
      strips.push_back(Region{region.x + offset, region.y, length, region.height});
    } else {
      strips.push_back(Region{region.x, region.y + offset, region.width, length});
    }
    offset += length;
  }
  return strips;
}

}  // namespace kestova
