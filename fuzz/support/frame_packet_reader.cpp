#include "support/frame_packet_reader.h"

namespace kestova::fuzz {
namespace {

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

}  // namespace

std::optional<ReadPacket> read_frame_packet(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPacketHeaderSize) return std::nullopt;
  if (bytes[0] != 'K' || bytes[1] != 'V' || bytes[2] != 1 || bytes[3] > 1) return std::nullopt;
  ReadPacket p;
  p.keyframe = bytes[3] ? Keyframe::Yes : Keyframe::No;
  p.width = u16(bytes, 4);
  p.height = u16(bytes, 6);
  const std::uint16_t count = u16(bytes, 8);
  std::size_t at = kPacketHeaderSize;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (bytes.size() - at < kRegionEntryHeaderSize) return std::nullopt;
    const Region r{u16(bytes, at), u16(bytes, at + 2), u16(bytes, at + 4), u16(bytes, at + 6)};
    const std::uint32_t length = u32(bytes, at + 8);
    at += kRegionEntryHeaderSize;
    if (bytes.size() - at < length) return std::nullopt;
    p.regions.push_back(r);
    p.jpegs.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  if (at != bytes.size()) return std::nullopt;
  return p;
}

}  // namespace kestova::fuzz
