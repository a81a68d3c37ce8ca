#include "stream/frame_packet.h"

#include <cstring>

namespace kestova {
namespace {

inline std::uint8_t* put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  return p + 2;
}

inline std::uint8_t* put32(std::uint8_t* p, std::uint32_t v) {
  p = put16(p, v & 0xffff);
  return put16(p, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> write_frame_packet(std::uint16_t width, std::uint16_t height,
                                             Keyframe keyframe,
                                             std::span<const EncodedRegion> regions) {
  std::size_t total = kPacketHeaderSize;
  for (const EncodedRegion& r : regions) total += kRegionEntryHeaderSize + r.jpeg.size();
  std::vector<std::uint8_t> packet(total);
  std::uint8_t* p = packet.data();
  *p++ = 'K';
  *p++ = 'V';
  *p++ = 1;
  *p++ = static_cast<std::uint8_t>(keyframe);
  p = put16(p, width);
  p = put16(p, height);
  p = put16(p, static_cast<std::uint32_t>(regions.size()));
  for (const EncodedRegion& r : regions) {
    p = put16(p, r.region.x);
    p = put16(p, r.region.y);
    p = put16(p, r.region.width);
    p = put16(p, r.region.height);
    p = put32(p, static_cast<std::uint32_t>(r.jpeg.size()));
    if (!r.jpeg.empty()) std::memcpy(p, r.jpeg.bytes().data(), r.jpeg.size());
    p += r.jpeg.size();
  }
  return packet;
}

void pack_frame_packets(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                        std::vector<EncodedRegion>& regions,
                        std::vector<std::vector<std::uint8_t>>& packets) {
  std::size_t first = 0;  // start of the batch in `regions`
  std::size_t size = kPacketHeaderSize;
  auto flush = [&](std::size_t end) {
    const std::span<EncodedRegion> batch(regions.data() + first, end - first);
    packets.push_back(write_frame_packet(width, height, keyframe, batch));
    for (EncodedRegion& r : batch) r.jpeg = JpegBytes();
    first = end;
    size = kPacketHeaderSize;
  };
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const std::size_t entry = kRegionEntryHeaderSize + regions[i].jpeg.size();
    if (i > first && size + entry > kMaxPacketSize) flush(i);
    size += entry;
  }
  if (first < regions.size()) flush(regions.size());
  regions.clear();
}

std::vector<std::vector<std::uint8_t>> pack_frame_packets(std::uint16_t width, std::uint16_t height,
                                                          Keyframe keyframe,
                                                          std::vector<EncodedRegion> regions) {
  std::vector<std::vector<std::uint8_t>> packets;
  pack_frame_packets(width, height, keyframe, regions, packets);
  return packets;
}

}  // namespace kestova
