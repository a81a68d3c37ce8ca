#pragma once
// Reads a frame packet back into its header and regions, the way the
// supporter's viewer reads it. None when the bytes are not exactly one
// well-formed packet (magic, version, every entry whole, nothing after).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "stream/frame_packet.h"
#include "stream/region.h"

namespace kestova::fuzz {

struct ReadPacket {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  Keyframe keyframe = Keyframe::No;
  std::vector<Region> regions;
  std::vector<std::vector<std::uint8_t>> jpegs;
};

std::optional<ReadPacket> read_frame_packet(std::span<const std::uint8_t> bytes);

}  // namespace kestova::fuzz
