// For a build without libjpeg-turbo: no region can be encoded, so every
// region is dropped and the stream sends no packet.
#include "stream/jpeg_encoder.h"

namespace kestova {

JpegScratch::~JpegScratch() = default;

void* JpegScratch::encoder() { return nullptr; }

std::uint8_t* JpegScratch::output(std::size_t) { return nullptr; }

std::optional<JpegBytes> encode_region_jpeg(std::span<const std::uint8_t>, std::size_t,
                                            const Region&, std::uint8_t, JpegScratch&) {
  return std::nullopt;
}

}  // namespace kestova
