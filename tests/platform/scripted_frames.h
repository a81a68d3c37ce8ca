#pragma once
// Desktop images for the scripted duplication, and what the capture session
// must make of them, computed here independently of the session's code.
#include <cstdint>
#include <vector>

#include "platform/win32/scripted/scripted_duplication.h"

namespace kestova::testing {

using platform::win32::scripted::FrameImage;

inline std::uint32_t bytes_per_pixel(DXGI_FORMAT format) { return format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4; }

// Every byte differs from its neighbours and from the same byte of another
// seed. Half floats stay finite (exponent bits never all set) so that no
// copy on the device may change a NaN's bits.
inline FrameImage image(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format, std::uint8_t seed) {
  FrameImage f{width, height, format, {}};
  f.pixels.resize(std::size_t{width} * height * bytes_per_pixel(format));
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(i * 7 + i / 251 + seed * 31 + 1);
    if (format == DXGI_FORMAT_R16G16B16A16_FLOAT && i % 2 == 1) b &= 0x3B;  // high byte of each half
    f.pixels[i] = b;
  }
  return f;
}

// The frame as FrameBuffer holds it: BGRA, first and third byte of each
// Rgba8 pixel swapped.
inline std::vector<std::uint8_t> stored_bytes(const FrameImage& f) {
  std::vector<std::uint8_t> out = f.pixels;
  if (f.format == DXGI_FORMAT_R8G8B8A8_UNORM) {
    for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
      const std::uint8_t r = out[i];
      out[i] = out[i + 2];
      out[i + 2] = r;
    }
  }
  return out;
}

}  // namespace kestova::testing
