#include "stream/frame_encoder.h"

#include <algorithm>

#include "stream/encode_probe.h"
#include "stream/region_encode.h"
#include "stream/tile_hash.h"

namespace kestova {

void FrameEncoder::reset() {
  hashes_.clear();
  previous_width_ = 0;
  previous_height_ = 0;
}

const FrameEncoder::Packets& FrameEncoder::encode(std::span<const std::uint8_t> frame,
                                                  std::uint32_t width, std::uint32_t height,
                                                  std::uint8_t quality) {
  const TileGrid grid = tile_grid(width, height);
  const std::size_t count = grid.count();
  keyframe_ = !(previous_width_ == width && previous_height_ == height && hashes_.size() == count);
  if (keyframe_) {
    previous_width_ = width;
    previous_height_ = height;
    hashes_.assign(count, 0);
  }

  dirty_.assign(count, 0);
  row_hashes_.resize(grid.tiles_x);
  for (std::uint32_t ty = 0; ty < grid.tiles_y; ++ty) {
    hash_tile_row(frame, width, height, ty, row_hashes_);
    const std::size_t base = std::size_t{ty} * grid.tiles_x;
    for (std::uint32_t tx = 0; tx < grid.tiles_x; ++tx) {
      if (keyframe_ || row_hashes_[tx] != hashes_[base + tx]) {
        dirty_[base + tx] = 1;
        hashes_[base + tx] = row_hashes_[tx];
      }
    }
  }

  encode_probe::hashes_done();

  regions_.clear();
  merge_dirty_tiles(dirty_, width, height, regions_, open_, next_);

  encoded_.clear();
  const std::size_t stride = std::size_t{width} * 4;
  for (const Region& r : regions_) encode_region(frame, stride, r, quality, scratch_, encoded_);
  packets_.clear();
  pack_frame_packets(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                     keyframe_ ? Keyframe::Yes : Keyframe::No, encoded_, packets_);
  return packets_;
}

}  // namespace kestova
