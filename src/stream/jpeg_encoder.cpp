#include "stream/jpeg_encoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "stream/encode_probe.h"

namespace kestova {

JpegScratch::~JpegScratch() {
  if (encoder_ != nullptr) tjDestroy(encoder_);
  tjFree(output_);
}

void* JpegScratch::encoder() {
  if (encoder_ == nullptr) encoder_ = tjInitCompress();
  return encoder_;
}

std::uint8_t* JpegScratch::output(std::size_t size) {
  if (size > output_size_) {
    tjFree(output_);
    output_size_ = 0;
    output_ = size <= std::numeric_limits<int>::max() ? tjAlloc(static_cast<int>(size)) : nullptr;
    if (output_ != nullptr) output_size_ = size;
  }
  return output_;
}

std::optional<std::span<const std::uint8_t>> compress_region_jpeg(std::span<const std::uint8_t> frame,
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
    const std::uint64_t source = (std::uint64_t{region.y} + r) * stride + std::uint64_t{region.x} * 4;
    if (source + row_bytes > frame.size()) return std::nullopt;
    std::memcpy(scratch.pixels.data() + std::size_t{r} * row_bytes, frame.data() + source, row_bytes);
  }

  const int w = static_cast<int>(region.width);
  const int h = static_cast<int>(region.height);
  tjhandle encoder = scratch.encoder();
  // The encoder writes into the kept worst-case area and never reallocates:
  // its own growth path recognises a buffer by address and would take a new
  // allocation at a freed one's address for the old, larger buffer.
  const unsigned long worst = tjBufSize(w, h, TJSAMP_444);
  unsigned char* area = worst != static_cast<unsigned long>(-1) ? scratch.output(worst) : nullptr;
  if (encoder == nullptr || area == nullptr) return std::nullopt;
  unsigned long length = worst;
  encode_probe::jpeg_start();
  if (tjCompress2(encoder, scratch.pixels.data(), w, static_cast<int>(row_bytes), h, TJPF_BGRX, &area, &length,
                  TJSAMP_444, quality, TJFLAG_NOREALLOC) != 0) {
    encode_probe::jpeg_done(region, 0);
    return std::nullopt;
  }
  encode_probe::jpeg_done(region, length);
  return std::span<const std::uint8_t>(area, length);
}

std::optional<JpegBytes> encode_region_jpeg(std::span<const std::uint8_t> frame, std::size_t stride,
                                            const Region& region, std::uint8_t quality, JpegScratch& scratch) {
  const auto jpeg = compress_region_jpeg(frame, stride, region, quality, scratch);
  if (!jpeg) return std::nullopt;
  // One allocation of exactly the image's length.
  return JpegBytes(std::vector<std::uint8_t>(jpeg->begin(), jpeg->end()));
}

}  // namespace kestova
