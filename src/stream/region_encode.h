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

// Appends the images of `region` to `out` in strip reading order; a region or
// strip that cannot be encoded is left out.
void encode_region(std::span<const std::uint8_t> frame, std::size_t stride, const Region& region,
                   std::uint8_t quality, JpegScratch& scratch, std::vector<EncodedRegion>& out);

}  // namespace kestova
