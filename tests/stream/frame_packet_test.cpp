/*
 * Checks the packet byte layout and how regions are packed into packets bounded by kMaxPacketSize.
 * A packet starts with a 10-byte header: 'K', 'V', 1, a keyframe byte, then width, height and
 * entry count as 16-bit little-endian. Each entry follows as 12 bytes (x, y, width, height as
 * 16-bit, image length as 32-bit) and then its image bytes. Packing keeps region order and never
 * cuts an image, and an image too large to share a packet goes alone. Reused buffers and viewed
 * image bytes must give the same packets.
 */
#include "stream/frame_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stream_test_support.h"

namespace kestova {
namespace {

using stream_test::read_packet;

// A region carrying `length` bytes of a recognisable pattern in place of a JPEG.
EncodedRegion fake_region(Region r, std::size_t length, std::uint8_t tag) {
  // Byte i is tag + i modulo 256, so a misplaced or shifted byte shows up at a known index.
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(tag + i);
  return EncodedRegion{r, JpegBytes(std::move(bytes))};
}

TEST(WriteFramePacket, LaysOutHeaderAndEntriesLittleEndian) {
  std::vector<EncodedRegion> regions;
  regions.push_back(fake_region({0x0102, 0x0304, 0x0506, 0x0708}, 3, 0xa0));
  regions.push_back(fake_region({1, 2, 3, 4}, 0x0101, 0x10));
  const auto bytes = write_frame_packet(0x1234, 0x5678, Keyframe::Yes, regions);
  // The 10-byte header, then 12 + 3 bytes for the first entry and 12 + 257 for the second.
  ASSERT_EQ(bytes.size(), 10u + 12 + 3 + 12 + 0x0101);
  const std::vector<std::uint8_t> head(bytes.begin(), bytes.begin() + 25);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{'K',  'V',  1,    1,    0x34, 0x12, 0x78, 0x56, 2, 0,    0x02, 0x01, 0x04,
                                             0x03, 0x06, 0x05, 0x08, 0x07, 3,    0,    0,    0, 0xa0, 0xa1, 0xa2}));
  const auto parsed = read_packet(bytes);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->entries.size(), 2u);
  EXPECT_EQ(parsed->entries[1].region, (Region{1, 2, 3, 4}));
  ASSERT_EQ(parsed->entries[1].jpeg.size(), 0x0101u);
  // Byte 256 of the second image is (0x10 + 256) mod 256 = 0x10, which checks that the tail came
  // through.
  EXPECT_EQ(parsed->entries[1].jpeg[0x100], static_cast<std::uint8_t>(0x10 + 0x100));
}

TEST(WriteFramePacket, LargestFrameAndNoRegions) {
  const auto bytes = write_frame_packet(0xffff, 0xffff, Keyframe::No, {});
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'K', 'V', 1, 0, 0xff, 0xff, 0xff, 0xff, 0, 0}));
}

TEST(WriteFramePacket, IntoABufferThatHeldALargerPacketGivesTheSameBytesInItsStorage) {
  std::vector<EncodedRegion> large, small;
  large.push_back(fake_region({0, 0, 8, 8}, 5'000, 0x33));
  small.push_back(fake_region({8, 16, 4, 2}, 7, 0x90));
  std::vector<std::uint8_t> packet;
  write_frame_packet(640, 480, Keyframe::Yes, large, packet);
  EXPECT_EQ(packet, write_frame_packet(640, 480, Keyframe::Yes, large));
  const std::uint8_t* storage = packet.data();
  write_frame_packet(640, 480, Keyframe::No, small, packet);
  EXPECT_EQ(packet, write_frame_packet(640, 480, Keyframe::No, small));
  EXPECT_EQ(packet.size(), 10u + 12 + 7);
  // The shorter packet is written into the storage the 5,000-byte one left, with no new
  // allocation.
  EXPECT_EQ(packet.data(), storage);
}

TEST(WriteFramePacket, ImagesViewedInStorageElsewhereGiveTheSameBytes) {
  std::vector<EncodedRegion> owned;
  owned.push_back(fake_region({0, 0, 8, 8}, 300, 0x21));
  owned.push_back(fake_region({8, 0, 8, 8}, 40, 0x77));
  std::vector<std::uint8_t> storage;
  for (const EncodedRegion& e : owned) {
    storage.insert(storage.end(), e.jpeg.bytes().begin(), e.jpeg.bytes().end());
  }
  std::vector<EncodedRegion> viewed;
  // Both images view one shared buffer, of 300 and 40 bytes, instead of owning their bytes.
  viewed.push_back({owned[0].region, JpegBytes::view(std::span(storage).first(300))});
  viewed.push_back({owned[1].region, JpegBytes::view(std::span(storage).subspan(300))});
  EXPECT_EQ(viewed[1].jpeg.size(), 40u);
  EXPECT_EQ(write_frame_packet(64, 8, Keyframe::No, viewed), write_frame_packet(64, 8, Keyframe::No, owned));
}

struct PackCase {
  std::string name;
  std::vector<std::size_t> lengths;             // JPEG lengths, in order
  std::vector<std::size_t> regions_per_packet;  // expected split
};
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class Pack : public ::testing::TestWithParam<PackCase> {};

TEST_P(Pack, BoundsPacketsWithoutReorderingOrCutting) {
  const PackCase& c = GetParam();
  std::vector<EncodedRegion> regions;
  for (std::size_t i = 0; i < c.lengths.size(); ++i) {
    regions.push_back(
        fake_region({static_cast<std::uint32_t>(i), 0, 1, 1}, c.lengths[i], static_cast<std::uint8_t>(i)));
  }
  const auto packets = pack_frame_packets(640, 480, Keyframe::Yes, std::move(regions));
  ASSERT_EQ(packets.size(), c.regions_per_packet.size());
  std::uint32_t next = 0;
  for (std::size_t p = 0; p < packets.size(); ++p) {
    const auto parsed = read_packet(packets[p]);
    ASSERT_TRUE(parsed) << "packet " << p;
    EXPECT_TRUE(parsed->keyframe);
    EXPECT_EQ(parsed->width, 640);
    EXPECT_EQ(parsed->height, 480);
    ASSERT_EQ(parsed->entries.size(), c.regions_per_packet[p]) << "packet " << p;
    // A lone entry may be larger than the bound, so only packets of two or more entries are held
    // to it.
    if (parsed->entries.size() > 1) {
      EXPECT_LE(packets[p].size(), kMaxPacketSize);
    }
    for (const auto& e : parsed->entries) {
      // region.x is the image's index, so this proves the order is kept across packets.
      EXPECT_EQ(e.region.x, next);
      EXPECT_EQ(e.jpeg.size(), c.lengths[next]);
      ++next;
    }
  }
}

// Two entries filling exactly 98,304 bytes: 10 + (12 + a) + (12 + b).
constexpr std::size_t kHalf = (98'304 - 10 - 24) / 2;

// kHalf is 49,135. The second case fills exactly 98,304 bytes, and one more byte splits it. An
// image of 98,295 bytes makes a 98,317-byte packet, so it goes alone and no neighbour can join it.
// 98,282 + 12 + 10 is exactly the bound. Each 4,000-byte image takes 4,012 bytes: 10 + 24 × 4,012
// = 96,298 fits, but a 25th would not.
INSTANTIATE_TEST_SUITE_P(Cases, Pack,
                         ::testing::Values(PackCase{"NoRegionsNoPacket", {}, {}},
                                           PackCase{"ExactlyTheBound", {kHalf, kHalf}, {2}},
                                           PackCase{"OneByteMore", {kHalf, kHalf + 1}, {1, 1}},
                                           PackCase{"LoneOversizeFirst", {98'295, 10, 20}, {1, 2}},
                                           PackCase{"LoneOversizeBetween", {100, 98'295, 100}, {1, 1, 1}},
                                           PackCase{"EntryOfExactly98294Fits", {98'294 - 12}, {1}},
                                           PackCase{"ManySmall", std::vector<std::size_t>(40, 4'000), {24, 16}}),
                         [](const auto& info) { return info.param.name; });

// Packing into a previous frame's packet buffers: the same packets as into
// new ones, the spare buffers' storage used in order, and the spare list left
// empty whether it held fewer buffers than the frame needs or more.
TEST(Pack, IntoSpareBuffersGivesTheSamePacketsAndReleasesTheRest) {
  // Images of 60,000, 59,000 and 58,000 bytes: no two fit in one packet, so the frame needs three.
  auto three_packets = [] {
    std::vector<EncodedRegion> regions;
    for (std::uint8_t i = 0; i < 3; ++i) {
      regions.push_back(fake_region({i, 0, 1, 1}, 60'000 - i * 1'000, i));
    }
    return regions;
  };
  const auto want = pack_frame_packets(100, 100, Keyframe::Yes, three_packets());
  ASSERT_EQ(want.size(), 3u);
  // No spares, fewer than needed, exactly three, and more than needed.
  for (std::size_t spares : {0u, 1u, 3u, 5u}) {
    std::vector<std::vector<std::uint8_t>> spare;
    std::vector<const std::uint8_t*> storage;
    for (std::size_t i = 0; i < spares; ++i) {
      // Longer than any of these packets and full of 0xee, so leftover bytes would make the
      // packets differ.
      spare.emplace_back(70'000, std::uint8_t{0xee});  // a larger packet's bytes
      storage.push_back(spare.back().data());
    }
    std::vector<EncodedRegion> regions = three_packets();
    std::vector<std::vector<std::uint8_t>> packets;
    // regions and spare are taken by reference, and the test expects both emptied.
    pack_frame_packets(100, 100, Keyframe::Yes, regions, packets, spare);
    EXPECT_EQ(packets, want) << spares << " spare buffers";
    EXPECT_TRUE(spare.empty());
    EXPECT_TRUE(regions.empty());
    for (std::size_t i = 0; i < std::min<std::size_t>(spares, 3); ++i) {
      EXPECT_EQ(packets[i].data(), storage[i]) << "packet " << i << ", " << spares << " spares";
    }
  }
}

TEST(Pack, OneByteMoreStartsAPacketRepeatingTheHeader) {
  std::vector<EncodedRegion> regions;
  regions.push_back(fake_region({0, 0, 1, 1}, kHalf, 1));
  regions.push_back(fake_region({1, 0, 1, 1}, kHalf + 1, 2));
  // kHalf + 1 puts the pair one byte over the bound; both packets must start with the same 8
  // header bytes.
  const auto packets = pack_frame_packets(65535, 65535, Keyframe::No, std::move(regions));
  ASSERT_EQ(packets.size(), 2u);
  // 10 + 12 + 49,135 = 49,157 bytes.
  EXPECT_EQ(packets[0].size(), 10 + 12 + kHalf);
  for (const auto& p : packets) {
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 8),
              (std::vector<std::uint8_t>{'K', 'V', 1, 0, 0xff, 0xff, 0xff, 0xff}));
  }
}

TEST(Pack, ExactBoundIsOnePacketOfThatSize) {
  std::vector<EncodedRegion> regions;
  regions.push_back(fake_region({0, 0, 1, 1}, kHalf, 1));
  regions.push_back(fake_region({1, 0, 1, 1}, kHalf, 2));
  const auto packets = pack_frame_packets(8, 8, Keyframe::Yes, std::move(regions));
  ASSERT_EQ(packets.size(), 1u);
  // 10 + 2 × (12 + 49,135) = 98,304.
  EXPECT_EQ(packets[0].size(), kMaxPacketSize);
}

}  // namespace
}  // namespace kestova
