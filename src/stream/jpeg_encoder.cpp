#include "stream/jpeg_encoder.h"

#include <turbojpeg.h>

#include <cstring>
#include <limits>

namespace kestova {

JpegBytes::JpegBytes(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

void JpegBytes::Free::operator()(std::uint8_t* p) const { tjFree(p); }

JpegScratch::~JpegScratch() {
  if (encoder_ != nullptr) tjDestroy(encoder_);
}

void* JpegScratch::encoder() {
  if (encoder_ == nullptr) encoder_ = tjInitCompress();
  return encoder_;
}

std::optional<JpegBytes> encode_region_jpeg(std::span<const std::uint8_t> frame,
                                            std::size_t stride, const Region& region,
                                            std::uint8_t quality, JpegScratch& scratch) {
  const std::size_t row_bytes = std::size_t{region.width} * 4;
  const std::size_t size = row_bytes * region.height;
  if (size == 0) return std::nullopt;
  // The encoder takes 16-bit sizes; larger never reach it from the stream.
  constexpr std::uint32_t kMaxSide = std::numeric_limits<std::uint16_t>::max();
  if (region.width > kMaxSide || region.height > kMaxSide) return std::nullopt;

  scratch.pixels.resize(size);
  for (std::uint32_t r = 0; r < region.height; ++r) {
    const std::uint64_t source =
        (std::uint64_t{region.y} + r) * stride + std::uint64_t{region.x} * 4;
    if (source + row_bytes > frame.size()) return std::nullopt;
    std::memcpy(scratch.pixels.data() + std::size_t{r} * row_bytes, frame.data() + source,
                row_bytes);
  }

  tjhandle encoder = scratch.encoder();
  if (encoder == nullptr) return std::nullopt;
  // Start with room for one eighth of the raw size; the encoder grows the
  // buffer itself when an image needs more.
  unsigned long capacity = static_cast<unsigned long>(size / 8);
  unsigned char* out = capacity != 0 ? tjAlloc(static_cast<int>(capacity)) : nullptr;
  if (out == nullptr) capacity = 0;
  unsigned long length = capacity;
  const int rc = tjCompress2(encoder, scratch.pixels.data(), static_cast<int>(region.width),
                             static_cast<int>(row_bytes), static_cast<int>(region.height),
                             TJPF_BGRX, &out, &length, TJSAMP_444, quality, 0);
  if (rc != 0) {
    tjFree(out);
    return std::nullopt;
  }
  return JpegBytes(out, length);
}

}  // namespace kestova
