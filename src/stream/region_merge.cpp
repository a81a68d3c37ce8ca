/*
 * Finds the runs of dirty tiles in each tile row and grows a rectangle downward while the next row
 * has a run with exactly the same columns. Rectangles with no matching run close at that row's top
 * edge, and those still open after the last row close at the frame height. The open and next
 * vectors are swapped each row, so the caller's storage is reused. The dirty span must hold
 * tiles_x * tiles_y flags.
 */
#include "stream/region_merge.h"

#include <algorithm>
#include <cstring>

#include "stream/tile_hash.h"

namespace kestova {

void merge_dirty_tiles(std::span<const std::uint8_t> dirty, std::uint32_t width, std::uint32_t height,
                       std::vector<Region>& out, std::vector<OpenRect>& open, std::vector<OpenRect>& next) {
  const TileGrid grid = tile_grid(width, height);
  auto close = [&](const OpenRect& o, std::uint32_t bottom) {
    const std::uint32_t x = o.start * kTileSize;
    const std::uint32_t y = o.top * kTileSize;
    // The right edge is clamped to the frame: with width 100, a run over tile columns 0 to 2 gives
    // width 100, not 128.
    out.push_back(Region{x, y, std::min(width, o.end * kTileSize) - x, bottom - y});
  };

  open.clear();
  for (std::uint32_t r = 0; r < grid.tiles_y; ++r) {
    next.clear();
    const std::uint8_t* flags = dirty.data() + std::size_t{r} * grid.tiles_x;
    std::uint32_t tx = 0;
    while (tx < grid.tiles_x) {
      // Clean tiles are skipped eight at a time: a small change leaves
      // nearly every tile of a large frame clean.
      std::uint64_t eight = 0;
      // The word is zero only when all eight flags are clean; otherwise tiles are checked one at a
      // time.
      if (tx + 8 <= grid.tiles_x && (std::memcpy(&eight, flags + tx, 8), eight == 0)) {
        tx += 8;
        continue;
      }
      if (flags[tx] == 0) {
        ++tx;
        continue;
      }
      const std::uint32_t s = tx;
      while (tx < grid.tiles_x && flags[tx] != 0) ++tx;
      const std::uint32_t e = tx;
      // A run continues a rectangle only when both its ends match exactly.
      auto same = std::find_if(open.begin(), open.end(), [&](const OpenRect& o) { return o.start == s && o.end == e; });
      if (same != open.end()) {
        next.push_back(OpenRect{s, e, same->top});
        open.erase(same);
      } else {
        next.push_back(OpenRect{s, e, r});
      }
    }
    // The rectangles left in open found no matching run in row r, so they end at its top edge.
    const std::uint32_t bottom = std::min(height, r * kTileSize);
    for (const OpenRect& o : open) close(o, bottom);
    std::swap(open, next);
  }
  for (const OpenRect& o : open) close(o, height);
  open.clear();
}

std::vector<Region> merge_dirty_tiles(std::span<const std::uint8_t> dirty, std::uint32_t width, std::uint32_t height) {
  std::vector<Region> out;
  std::vector<OpenRect> open, next;
  merge_dirty_tiles(dirty, width, height, out, open, next);
  return out;
}

}  // namespace kestova
