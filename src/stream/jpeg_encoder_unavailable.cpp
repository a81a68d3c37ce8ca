// For a build without libjpeg-turbo: no region can be encoded, so every
// region is dropped and the stream sends no packet.
#include <cstdlib>

#include "stream/jpeg_encoder.h"

namespace kestova {

JpegBytes::JpegBytes(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

void JpegBytes::Free::operator()(std::uint8_t* p) const { std::free(p); }

JpegScratch::~JpegScratch() = default;

void* JpegScratch::encoder() { return nullptr; }

std::optional<JpegBytes> encode_region_jpeg(std::span<const std::uint8_t>, std::size_t,
                                            const Region&, std::uint8_t, JpegScratch&) {
  return std::nullopt;
}

}  // namespace kestova
