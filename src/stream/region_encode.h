#pragma once
// Turns a region into one or more JPEG images, cutting it into strips when it
// is too large in pixels or its JPEG too large in bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "stream/jpeg_encoder.h"
#include "stream/region.h"

namespace kestova {

inline constexpr std::uint64_t kMaxRegionArea = 262'144;  // 512 x 512 pixels
inline constexpr std::size_t kMaxRegionJpeg = 65'536;

// Receives the images of a region one by one; `jpeg` is valid only during the
// call.
class RegionImageSink {
 public:
  virtual void add(const Region& region, std::span<const std::uint8_t> jpeg) = 0;

 protected:
  ~RegionImageSink() = default;
};

// Hands the images of `region` to `sink` in strip reading order; a region or
// strip that cannot be encoded is left out.
void encode_region(std::span<const std::uint8_t> frame, std::size_t stride, const Region& region, std::uint8_t quality,
                   JpegScratch& scratch, RegionImageSink& sink);

// The same, appending each image, in an allocation of its own, to `out`.
void encode_region(std::span<const std::uint8_t> frame, std::size_t stride, const Region& region, std::uint8_t quality,
                   JpegScratch& scratch, std::vector<EncodedRegion>& out);

// Appends the pieces that encode_region cuts `region` into before it makes
// any JPEG: the region itself when it has at most kMaxRegionArea pixels,
// otherwise its strips, cut again while they are larger. encode_region on
// each piece in order appends exactly what encode_region on the region does,
// so the pieces can be encoded apart (and at the same time).
void area_pieces(const Region& region, std::vector<Region>& out);

}  // namespace kestova
