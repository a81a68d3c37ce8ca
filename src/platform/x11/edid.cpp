/*
 * Reads the monitor name from an EDID block. A block shorter than 128 bytes or without the fixed
 * header gives none; otherwise the four descriptors are scanned in order, and the text in bytes 5
 * to 17 of the first name descriptor is taken.
 */
#include "platform/x11/edid.h"

#include <algorithm>
#include <array>

namespace kestova::platform::x11 {

std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid) {
  constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (edid.size() < 128 || !std::equal(kHeader.begin(), kHeader.end(), edid.begin())) return std::nullopt;
  // Four 18-byte descriptors follow the base block's fixed fields.
  for (std::size_t at : {54u, 72u, 90u, 108u}) {
    const auto d = edid.subspan(at, 18);
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC) continue;
    std::string name;
    for (std::size_t i = 5; i < 18 && d[i] != 0x0A; ++i) {
      const std::uint8_t c = d[i];
      if (c >= 0x20 && c < 0x7F) {
        name.push_back(static_cast<char>(c));
      } else {
        name += "\xEF\xBF\xBD";
      }
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // A descriptor holding only blanks yields an empty name rather than none.
    return name;
  }
  return std::nullopt;
}

}  // namespace kestova::platform::x11
