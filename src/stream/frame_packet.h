#pragma once
// The frame channel's wire format: "KV", version 1, the key-frame flag, the
// frame's width and height, the region count, then per region x, y, width,
// height, the JPEG length and the JPEG bytes. Little-endian throughout.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "stream/region.h"

namespace kestova {

inline constexpr std::size_t kPacketHeaderSize = 10;
inline constexpr std::size_t kRegionEntryHeaderSize = 12;
inline constexpr std::size_t kMaxPacketSize = 98'304;

enum class Keyframe : std::uint8_t { No = 0, Yes = 1 };

// One packet holding `regions` in order, in one allocation of its exact size.
std::vector<std::uint8_t> write_frame_packet(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                                             std::span<const EncodedRegion> regions);
// The same bytes written into `packet`, replacing what it held; its storage is
// kept when it is large enough.
void write_frame_packet(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                        std::span<const EncodedRegion> regions, std::vector<std::uint8_t>& packet);

// The packets of one frame: regions in order, never cut, each packet at most
// kMaxPacketSize bytes unless it holds one region whose entry alone is larger.
// The regions' JPEG storage is released as their packet is written.
void pack_frame_packets(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                        std::vector<EncodedRegion>& regions, std::vector<std::vector<std::uint8_t>>& packets);
// The same, writing the packets into the storage of `spare`'s buffers first
// (a previous pass's packets), then into new ones; `spare` is left empty, so
// buffers it held beyond what this frame needed are released.
void pack_frame_packets(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                        std::vector<EncodedRegion>& regions, std::vector<std::vector<std::uint8_t>>& packets,
                        std::vector<std::vector<std::uint8_t>>& spare);
std::vector<std::vector<std::uint8_t>> pack_frame_packets(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                                                          std::vector<EncodedRegion> regions);

}  // namespace kestova
