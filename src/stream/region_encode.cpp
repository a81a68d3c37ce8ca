#include "stream/region_encode.h"

#include "stream/encode_probe.h"
#include "stream/region_split.h"

namespace kestova {

namespace {

// The strips of a region of more than kMaxRegionArea pixels; none otherwise.
std::vector<Region> area_strips(const Region& region) {
  const std::uint64_t area = std::uint64_t{region.width} * region.height;
  if (area <= kMaxRegionArea) return {};
  return split_region(region, (area + kMaxRegionArea - 1) / kMaxRegionArea);
}

}  // namespace

void area_pieces(const Region& region, std::vector<Region>& out) {
  const std::vector<Region> strips = area_strips(region);
  if (strips.empty()) {
    out.push_back(region);
    return;
  }
  for (const Region& strip : strips) area_pieces(strip, out);
}

void encode_region(std::span<const std::uint8_t> frame, std::size_t stride, const Region& region, std::uint8_t quality,
                   JpegScratch& scratch, RegionImageSink& sink) {
  if (const std::vector<Region> strips = area_strips(region); !strips.empty()) {
    for (const Region& strip : strips) encode_region(frame, stride, strip, quality, scratch, sink);
    return;
  }
  // The image stays in the scratch until it is known to be kept: an image
  // over the limit is thrown away without being copied.
  const auto jpeg = compress_region_jpeg(frame, stride, region, quality, scratch);
  if (!jpeg) return;
  if (jpeg->size() <= kMaxRegionJpeg) {
    sink.add(region, *jpeg);
    return;
  }
  const std::uint64_t n = (jpeg->size() + kMaxRegionJpeg - 1) / kMaxRegionJpeg;
  const std::vector<Region> strips = split_region(region, n);
  if (strips.size() < 2) {
    // Too narrow to cut again: the image travels as it is.
    sink.add(region, *jpeg);
    return;
  }
  encode_probe::jpeg_discarded(region);
  for (const Region& strip : strips) encode_region(frame, stride, strip, quality, scratch, sink);
}

void encode_region(std::span<const std::uint8_t> frame, std::size_t stride, const Region& region, std::uint8_t quality,
                   JpegScratch& scratch, std::vector<EncodedRegion>& out) {
  struct Owned final : RegionImageSink {
    explicit Owned(std::vector<EncodedRegion>& o) : out(o) {}
    void add(const Region& r, std::span<const std::uint8_t> jpeg) override {
      out.push_back(EncodedRegion{r, JpegBytes(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()))});
    }
    std::vector<EncodedRegion>& out;
  } sink(out);
  encode_region(frame, stride, region, quality, scratch, sink);
}

}  // namespace kestova
