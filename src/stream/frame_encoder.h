#pragma once
// One stream thread's change detection and encoding of successive frames:
// tile hashes, dirty tiles, merged regions, JPEG regions and packets. Every
// buffer persists from frame to frame, and the packets reuse the previous
// pass's storage, so a steady stream allocates nothing once it runs. A large
// change is encoded on the stream thread and a few helper threads at once,
// piece by piece, with the same packets in the same order as on one thread.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/system.h"
#include "stream/encode_workers.h"
#include "stream/frame_packet.h"
#include "stream/jpeg_encoder.h"
#include "stream/region.h"
#include "stream/region_merge.h"

namespace kestova {

class FrameEncoder {
 public:
  using Packets = std::vector<std::vector<std::uint8_t>>;

  // `helpers` threads besides the caller's for large changes, started through
  // `system`, which must outlive the encoder; 0 encodes everything on the
  // calling thread.
  explicit FrameEncoder(platform::System& system, unsigned helpers = default_encode_helpers());

  // Forgets the tile hashes and the frame size: the next frame is a key frame.
  void reset();

  // Encodes the tiles of `frame` (width x height, packed BGRX, exactly
  // width * 4 * height bytes, sides 1..65,535) whose hash changed since the
  // previous frame, or all of them when the size changed or after reset().
  // The packets stay valid until the next call.
  const Packets& encode(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                        std::uint8_t quality);
  // The same, told which tile rows can differ from the frame of the previous
  // call: `touched` holds one flag per tile row, and a row whose flag is 0 is
  // byte for byte the one hashed last time, so its hashes are known already
  // and it is not read. Ignored on a key frame or when its size is not the
  // number of tile rows.
  const Packets& encode(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                        std::uint8_t quality, std::span<const std::uint8_t> touched);

  bool last_was_keyframe() const { return keyframe_; }

 private:
  void hash_tile_rows(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                      std::uint32_t first, std::uint32_t end);
  void encode_pieces(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                     std::uint8_t quality);

  std::uint32_t previous_width_ = 0;
  std::uint32_t previous_height_ = 0;
  bool keyframe_ = false;
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint64_t> fresh_;  // this frame's hashes, before they are compared
  std::vector<std::uint8_t> dirty_;
  std::vector<Region> regions_;
  std::vector<OpenRect> open_, next_;
  std::vector<Region> pieces_;
  // One result slot per piece: its images' bytes back to back, in storage
  // kept from pass to pass (so no image allocates), and where each lies.
  struct PlacedImage {
    Region region;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  struct PieceImages {
    std::vector<std::uint8_t> bytes;
    std::vector<PlacedImage> images;
  };
  std::vector<PieceImages> piece_out_;
  std::vector<EncodedRegion> encoded_;
  Packets packets_;
  Packets spare_packets_;  // the previous pass's packets, while this pass's are written
  JpegScratch scratch_;
  EncodeWorkers workers_;
};

}  // namespace kestova
