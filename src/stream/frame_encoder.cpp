#include "stream/frame_encoder.h"

#include <algorithm>

#include "stream/encode_probe.h"
#include "stream/region_encode.h"
#include "stream/tile_hash.h"

namespace kestova {
namespace {

// Below this many changed pixels a pass stays on the stream thread: waking
// the helpers would cost more than they save.
constexpr std::uint64_t kSharedPassArea = 2 * 128 * 128;
// A key frame's hashes are taken in bands of this many tile rows.
constexpr std::uint32_t kBandRows = 2;

}  // namespace

FrameEncoder::FrameEncoder(platform::System& system, unsigned helpers) : workers_(system, helpers) {}

void FrameEncoder::reset() {
  hashes_.clear();
  previous_width_ = 0;
  previous_height_ = 0;
}

// Stores the hash of every tile of tile rows [first, end) and marks the
// tiles whose hash changed (all of them on a key frame). Bands of rows touch
// disjoint tiles, so several can run at once.
void FrameEncoder::hash_tile_rows(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t first, std::uint32_t end) {
  const std::uint32_t tiles_x = tile_grid(width, height).tiles_x;
  for (std::uint32_t ty = first; ty < end; ++ty) {
    const std::size_t base = std::size_t{ty} * tiles_x;
    const std::span<std::uint64_t> row(fresh_.data() + base, tiles_x);
    hash_tile_row(frame, width, height, ty, row);
    for (std::uint32_t tx = 0; tx < tiles_x; ++tx) {
      if (keyframe_ || row[tx] != hashes_[base + tx]) {
        dirty_[base + tx] = 1;
        hashes_[base + tx] = row[tx];
      }
    }
  }
}

const FrameEncoder::Packets& FrameEncoder::encode(std::span<const std::uint8_t> frame, std::uint32_t width,
                                                  std::uint32_t height, std::uint8_t quality) {
  return encode(frame, width, height, quality, {});
}

const FrameEncoder::Packets& FrameEncoder::encode(std::span<const std::uint8_t> frame, std::uint32_t width,
                                                  std::uint32_t height, std::uint8_t quality,
                                                  std::span<const std::uint8_t> touched) {
  const std::size_t count = tile_grid(width, height).count();
  keyframe_ = !(previous_width_ == width && previous_height_ == height && hashes_.size() == count);
  if (keyframe_) {
    previous_width_ = width;
    previous_height_ = height;
    hashes_.assign(count, 0);
  }

  // A key frame's regions do not depend on its hashes (every tile is dirty),
  // so they are needed only for the next pass and are taken beside the
  // encoding; other passes hash first to find their regions.
  dirty_.assign(count, keyframe_ ? 1 : 0);
  fresh_.resize(count);
  if (!keyframe_) {
    const std::uint32_t tiles_y = tile_grid(width, height).tiles_y;
    if (touched.size() == tiles_y) {
      // An untouched tile row hashes as it did last time: it stays clean.
      for (std::uint32_t ty = 0; ty < tiles_y; ++ty) {
        if (touched[ty] != 0) hash_tile_rows(frame, width, height, ty, ty + 1);
      }
    } else {
      hash_tile_rows(frame, width, height, 0, tiles_y);
    }
    encode_probe::hashes_done();
  }

  regions_.clear();
  merge_dirty_tiles(dirty_, width, height, regions_, open_, next_);
  encode_pieces(frame, width, height, quality);

  // The previous pass's packets lend their storage to this pass's: a steady
  // stream of small changes writes into the same buffer every time.
  spare_packets_.clear();
  for (std::vector<std::uint8_t>& p : packets_) spare_packets_.push_back(std::move(p));
  packets_.clear();
  pack_frame_packets(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                     keyframe_ ? Keyframe::Yes : Keyframe::No, encoded_, packets_, spare_packets_);
  return packets_;
}

// The regions' pieces are encoded apart, one result slot each, and their
// images taken in piece order: the same list as encode_region on each region
// in turn. On a key frame the hashes are more pieces, bands of tile rows
// after the images.
void FrameEncoder::encode_pieces(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                                 std::uint8_t quality) {
  pieces_.clear();
  std::uint64_t area = 0;
  for (const Region& r : regions_) {
    area_pieces(r, pieces_);
    area += std::uint64_t{r.width} * r.height;
  }
  const std::size_t images = pieces_.size();
  if (piece_out_.size() < images) piece_out_.resize(images);
  const std::size_t stride = std::size_t{width} * 4;
  const std::uint32_t tiles_y = tile_grid(width, height).tiles_y;
  const std::uint32_t bands = keyframe_ ? (tiles_y + kBandRows - 1) / kBandRows : 0;
  auto piece = [&](std::size_t i, JpegScratch& scratch) {
    if (i >= images) {
      const auto first = static_cast<std::uint32_t>(i - images) * kBandRows;
      hash_tile_rows(frame, width, height, first, std::min(tiles_y, first + kBandRows));
      return;
    }
    struct Kept final : RegionImageSink {
      explicit Kept(PieceImages& s) : slot(s) {}
      void add(const Region& r, std::span<const std::uint8_t> jpeg) override {
        slot.images.push_back(PlacedImage{r, slot.bytes.size(), jpeg.size()});
        slot.bytes.insert(slot.bytes.end(), jpeg.begin(), jpeg.end());
      }
      PieceImages& slot;
    } sink(piece_out_[i]);
    sink.slot.bytes.clear();
    sink.slot.images.clear();
    encode_region(frame, stride, pieces_[i], quality, scratch, sink);
  };
  const EncodeTask task(piece);
  const std::size_t tasks = images + bands;
  if (area >= kSharedPassArea) {
    workers_.run(tasks, task, scratch_);
  } else {
    for (std::size_t i = 0; i < tasks; ++i) task(i, scratch_);
  }

  // The slots' storage no longer grows, so the images can be views of it
  // until they are packed.
  encoded_.clear();
  for (std::size_t i = 0; i < images; ++i) {
    const PieceImages& slot = piece_out_[i];
    for (const PlacedImage& p : slot.images) {
      encoded_.push_back(EncodedRegion{p.region, JpegBytes::view(std::span(slot.bytes).subspan(p.offset, p.length))});
    }
  }
}

}  // namespace kestova
