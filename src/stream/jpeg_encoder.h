#pragma once
// JPEG images of frame rectangles: baseline sequential JFIF, three components,
// 4:4:4, quality on the IJG scale, from packed BGRX rows.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stream/region.h"

namespace kestova {

// Per-thread encoder state, kept from region to region and frame to frame:
// the rows of the region being encoded, copied out of the frame, and the
// encoder instance. Not shared between threads.
class JpegScratch {
 public:
  JpegScratch() = default;
  ~JpegScratch();
  JpegScratch(const JpegScratch&) = delete;
  JpegScratch& operator=(const JpegScratch&) = delete;

  std::vector<std::uint8_t> pixels;
  void* encoder();  // created on first use; null when it cannot be created

 private:
  void* encoder_ = nullptr;
};

// The JPEG of `region` of a frame of `frame.size()` bytes with `stride` bytes
// per row; none for a region of zero area, one that reaches past the frame's
// bytes, or an encoder error.
std::optional<JpegBytes> encode_region_jpeg(std::span<const std::uint8_t> frame,
                                            std::size_t stride, const Region& region,
                                            std::uint8_t quality, JpegScratch& scratch);

}  // namespace kestova
