#include "stream/region_encode.h"

#include "stream/encode_probe.h"
#include "stream/region_split.h"

namespace kestova {

void encode_region(std::span<const std::uint8_t> frame, std::size_t stride, const Region& region,
                   std::uint8_t quality, JpegScratch& scratch, std::vector<EncodedRegion>& out) {
  const std::uint64_t area = std::uint64_t{region.width} * region.height;
  if (area > kMaxRegionArea) {
    const std::uint64_t n = (area + kMaxRegionArea - 1) / kMaxRegionArea;
    for (const Region& strip : split_region(region, n)) {
      encode_region(frame, stride, strip, quality, scratch, out);
    }
    return;
  }
  std::optional<JpegBytes> jpeg = encode_region_jpeg(frame, stride, region, quality, scratch);
  if (!jpeg) return;
  if (jpeg->size() <= kMaxRegionJpeg) {
    out.push_back(EncodedRegion{region, std::move(*jpeg)});
    return;
  }
  const std::uint64_t n = (jpeg->size() + kMaxRegionJpeg - 1) / kMaxRegionJpeg;
  const std::vector<Region> strips = split_region(region, n);
  if (strips.size() < 2) {
    // Too narrow to cut again: the image travels as it is.
    out.push_back(EncodedRegion{region, std::move(*jpeg)});
    return;
  }
  jpeg.reset();
  encode_probe::jpeg_discarded(region);
  for (const Region& strip : strips) encode_region(frame, stride, strip, quality, scratch, out);
}

}  // namespace kestova
