#include "stream/region_merge.h"

#include <algorithm>

#include "stream/tile_hash.h"

namespace kestova {

void merge_dirty_tiles(std::span<const std::uint8_t> dirty, std::uint32_t width,
                       std::uint32_t height, std::vector<Region>& out, std::vector<OpenRect>& open,
                       std::vector<OpenRect>& next) {
  const TileGrid grid = tile_grid(width, height);
  auto close = [&](const OpenRect& o, std::uint32_t bottom) {
    const std::uint32_t x = o.start * kTileSize;
    const std::uint32_t y = o.top * kTileSize;
    out.push_back(Region{x, y, std::min(width, o.end * kTileSize) - x, bottom - y});
  };

  open.clear();
  for (std::uint32_t r = 0; r < grid.tiles_y; ++r) {
    next.clear();
    const std::uint8_t* flags = dirty.data() + std::size_t{r} * grid.tiles_x;
    std::uint32_t tx = 0;
    while (tx < grid.tiles_x) {
      if (flags[tx] == 0) {
        ++tx;
        continue;
      }
      const std::uint32_t s = tx;
      while (tx < grid.tiles_x && flags[tx] != 0) ++tx;
      const std::uint32_t e = tx;
      // A run continues a rectangle only when both its ends match exactly.
      auto same = std::find_if(open.begin(), open.end(),
                               [&](const OpenRect& o) { return o.start == s && o.end == e; });
      if (same != open.end()) {
        next.push_back(OpenRect{s, e, same->top});
        open.erase(same);
      } else {
        next.push_back(OpenRect{s, e, r});
      }
    }
    const std::uint32_t bottom = std::min(height, r * kTileSize);
    for (const OpenRect& o : open) close(o, bottom);
    std::swap(open, next);
  }
  for (const OpenRect& o : open) close(o, height);
  open.clear();
}

std::vector<Region> merge_dirty_tiles(std::span<const std::uint8_t> dirty, std::uint32_t width,
                                      std::uint32_t height) {
  std::vector<Region> out;
  std::vector<OpenRect> open, next;
  merge_dirty_tiles(dirty, width, height, out, open, next);
  return out;
}

}  // namespace kestova
