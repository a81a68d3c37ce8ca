#include "stream/frame_packet.h"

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

void write_frame_packet(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                        std::span<const EncodedRegion> regions, std::vector<std::uint8_t>& packet) {
  std::size_t total = kPacketHeaderSize;
  for (const EncodedRegion& r : regions) total += kRegionEntryHeaderSize + r.jpeg.size();
  // Appended piece by piece rather than sized first, so the bytes are written
  // once and never zero-filled before.
  packet.clear();
  packet.reserve(total);
  std::uint8_t head[kPacketHeaderSize];
  std::uint8_t* p = head;
  *p++ = 'K';
  *p++ = 'V';
  *p++ = 1;
  *p++ = static_cast<std::uint8_t>(keyframe);
  p = put16(p, width);
  p = put16(p, height);
  put16(p, static_cast<std::uint32_t>(regions.size()));
  packet.insert(packet.end(), head, head + kPacketHeaderSize);
  for (const EncodedRegion& r : regions) {
    std::uint8_t entry[kRegionEntryHeaderSize];
    p = put16(entry, r.region.x);
    p = put16(p, r.region.y);
    p = put16(p, r.region.width);
    p = put16(p, r.region.height);
    put32(p, static_cast<std::uint32_t>(r.jpeg.size()));
    packet.insert(packet.end(), entry, entry + kRegionEntryHeaderSize);
    const std::span<const std::uint8_t> jpeg = r.jpeg.bytes();
    packet.insert(packet.end(), jpeg.begin(), jpeg.end());
  }
}

std::vector<std::uint8_t> write_frame_packet(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                                             std::span<const EncodedRegion> regions) {
  std::vector<std::uint8_t> packet;
  write_frame_packet(width, height, keyframe, regions, packet);
  return packet;
}

void pack_frame_packets(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                        std::vector<EncodedRegion>& regions, std::vector<std::vector<std::uint8_t>>& packets,
                        std::vector<std::vector<std::uint8_t>>& spare) {
  std::size_t first = 0;  // start of the batch in `regions`
  std::size_t size = kPacketHeaderSize;
  std::size_t reused = 0;
  auto flush = [&](std::size_t end) {
    const std::span<EncodedRegion> batch(regions.data() + first, end - first);
    if (reused < spare.size()) {
      packets.push_back(std::move(spare[reused++]));
    } else {
      packets.emplace_back();
    }
    write_frame_packet(width, height, keyframe, batch, packets.back());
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
  spare.clear();
}

void pack_frame_packets(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                        std::vector<EncodedRegion>& regions, std::vector<std::vector<std::uint8_t>>& packets) {
  std::vector<std::vector<std::uint8_t>> none;
  pack_frame_packets(width, height, keyframe, regions, packets, none);
}

std::vector<std::vector<std::uint8_t>> pack_frame_packets(std::uint16_t width, std::uint16_t height, Keyframe keyframe,
                                                          std::vector<EncodedRegion> regions) {
  std::vector<std::vector<std::uint8_t>> packets;
  pack_frame_packets(width, height, keyframe, regions, packets);
  return packets;
}

}  // namespace kestova
