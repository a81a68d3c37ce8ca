#pragma once
// Merges a frame's dirty tiles into rectangles, row by row.
#include <cstdint>
#include <span>
#include <vector>

#include "stream/region.h"

namespace kestova {

// `dirty` holds one flag per tile in row-major tile order (tiles of 64 x 64
// pixels over a width x height frame). Regions are appended to `out` in the
// order their rectangles close: earlier rows first, left to right within
// one closing step. `open` is working storage, kept by the caller.
struct OpenRect {
  std::uint32_t start = 0;  // tile column
  std::uint32_t end = 0;    // tile column, exclusive
  std::uint32_t top = 0;    // tile row
};
void merge_dirty_tiles(std::span<const std::uint8_t> dirty, std::uint32_t width, std::uint32_t height,
                       std::vector<Region>& out, std::vector<OpenRect>& open, std::vector<OpenRect>& next);

// Convenience form with its own working storage.
std::vector<Region> merge_dirty_tiles(std::span<const std::uint8_t> dirty, std::uint32_t width, std::uint32_t height);

}  // namespace kestova
