/*
 * Runs FrameEncoder on the calling thread over small gradient frames and reads each packet back
 * with read_packet. A first frame, a new size or a reset gives one key packet covering the frame,
 * and an unchanged frame gives none. A changed pixel resends only its 64 × 64 tile. Each encoder
 * keeps per-tile hashes between encode calls, so the steps within a test depend on their order.
 */
#include "stream/frame_encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "stream_test_support.h"

namespace kestova {
namespace {

using namespace stream_test;

// A packet that fails to parse fails the test and is left out, so the callers' size checks still
// run on the rest.
std::vector<Packet> parse(const FrameEncoder::Packets& packets) {
  std::vector<Packet> v;
  for (const auto& p : packets) {
    auto parsed = read_packet(p);
    EXPECT_TRUE(parsed);
    if (parsed) v.push_back(std::move(*parsed));
  }
  return v;
}

TEST(FrameEncoder, KeyFrameThenNothingThenOnlyTheChangedTile) {
  Frame f = gradient_frame(200, 130);
  FrameEncoder enc(*test_system());
  // 200 × 130 is 4 × 3 tiles of 64, with the last column 8 wide and the last row 2 high; all of
  // them are dirty and merge into one frame-sized region.
  auto first = parse(enc.encode(f.bytes, 200, 130, 62));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0].keyframe);
  EXPECT_EQ(first[0].width, 200);
  EXPECT_EQ(first[0].height, 130);
  ASSERT_EQ(first[0].entries.size(), 1u);
  EXPECT_EQ(first[0].entries[0].region, (Region{0, 0, 200, 130}));

  // Every hash matches the one the key frame stored, so no tile is dirty and the list is empty.
  EXPECT_TRUE(enc.encode(f.bytes, 200, 130, 62).empty());
  EXPECT_FALSE(enc.last_was_keyframe());

  // Pixel (130, 70) is in tile (130 / 64, 70 / 64) = (2, 1), whose region starts at (128, 64).
  f.pixel(130, 70)[2] ^= 0xff;  // tile (2, 1)
  auto delta = parse(enc.encode(f.bytes, 200, 130, 62));
  ASSERT_EQ(delta.size(), 1u);
  EXPECT_FALSE(delta[0].keyframe);
  ASSERT_EQ(delta[0].entries.size(), 1u);
  EXPECT_EQ(delta[0].entries[0].region, (Region{128, 64, 64, 64}));
}

TEST(FrameEncoder, SizeChangeAndResetGiveKeyFrames) {
  const Frame a = gradient_frame(100, 70);
  const Frame b = gradient_frame(130, 90);
  FrameEncoder enc(*test_system());
  ASSERT_FALSE(enc.encode(a.bytes, 100, 70, 62).empty());
  auto resized = parse(enc.encode(b.bytes, 130, 90, 62));
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_TRUE(resized[0].keyframe);
  EXPECT_EQ(resized[0].width, 130);
  EXPECT_EQ(resized[0].height, 90);

  enc.reset();
  auto again = parse(enc.encode(b.bytes, 130, 90, 62));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0].keyframe);
  EXPECT_EQ(again[0].entries[0].region, (Region{0, 0, 130, 90}));
}

TEST(FrameEncoder, SameTileCountButOtherSizeIsStillAKeyFrame) {
  // 100 x 70 and 120 x 100 both have 2 x 2 tiles.
  const Frame a = gradient_frame(100, 70);
  const Frame b = gradient_frame(120, 100);
  FrameEncoder enc(*test_system());
  ASSERT_FALSE(enc.encode(a.bytes, 100, 70, 62).empty());
  // A non-empty result cannot tell a key frame from a delta; last_was_keyframe shows that the
  // width and height decided, not the tile count.
  ASSERT_FALSE(enc.encode(b.bytes, 120, 100, 62).empty());
  EXPECT_TRUE(enc.last_was_keyframe());
}

TEST(FrameEncoder, RegionsThatFailToEncodeAreDroppedButTheirHashesKept) {
  Frame f = gradient_frame(200, 130);
  FrameEncoder enc(*test_system());
  // The encoder refuses quality 101: every region fails, no packet.
  EXPECT_TRUE(enc.encode(f.bytes, 200, 130, 101).empty());
  // The flag reports a key frame even though nothing was sent.
  EXPECT_TRUE(enc.last_was_keyframe());
  // The tiles count as sent: the same pixels give nothing again.
  EXPECT_TRUE(enc.encode(f.bytes, 200, 130, 62).empty());
  EXPECT_FALSE(enc.last_was_keyframe());
  f.pixel(5, 5)[0] ^= 0xff;
  auto delta = parse(enc.encode(f.bytes, 200, 130, 62));
  ASSERT_EQ(delta.size(), 1u);
  ASSERT_EQ(delta[0].entries.size(), 1u);
  EXPECT_EQ(delta[0].entries[0].region, (Region{0, 0, 64, 64}));
}

TEST(FrameEncoder, TwoChangedAreasGiveTwoRegionsInOnePacket) {
  Frame f = gradient_frame(512, 256);
  FrameEncoder enc(*test_system());
  ASSERT_FALSE(enc.encode(f.bytes, 512, 256, 62).empty());
  fill(f, {0, 0, 10, 10}, 1);    // tile (0, 0)
  // Tiles (0, 0) and (4, 3) do not touch, so they stay two regions in one packet, in tile reading
  // order.
  fill(f, {300, 200, 4, 4}, 2);  // tile (4, 3)
  auto delta = parse(enc.encode(f.bytes, 512, 256, 62));
  ASSERT_EQ(delta.size(), 1u);
  ASSERT_EQ(delta[0].entries.size(), 2u);
  EXPECT_EQ(delta[0].entries[0].region, (Region{0, 0, 64, 64}));
  EXPECT_EQ(delta[0].entries[1].region, (Region{256, 192, 64, 64}));
}

// Told which tile rows can have changed, the encoder reads only those and
// gives the packets it gives when it hashes every tile.
TEST(FrameEncoder, TouchedTileRowsGiveTheSamePacketsAsHashingEverything) {
  Frame f = gradient_frame(300, 200);  // 4 tile rows, the last 8 pixels high
  FrameEncoder told(*test_system()), plain(*test_system());
  (void)told.encode(f.bytes, 300, 200, 62);
  (void)plain.encode(f.bytes, 300, 200, 62);
  struct Step {
    std::vector<Region> changed;
    std::vector<std::uint8_t> touched;
  };
  // One flag per tile row, and 200 = 3 × 64 + 8 gives 4 rows. The band at y 130..132 is in row 2,
  // the patch at y 195..199 is in row 3, and y 60..69 crosses rows 0 and 1.
  const Step steps[] = {
      {{{10, 10, 4, 4}}, {1, 0, 0, 0}},
      {{{70, 130, 100, 3}, {290, 195, 10, 5}}, {0, 0, 1, 1}},
      {{}, {0, 0, 0, 0}},
      {{{0, 60, 300, 10}}, {1, 1, 0, 0}},
      {{{5, 5, 3, 3}}, {1, 1, 1, 1}},  // more rows than changed is fine
  };
  std::uint8_t value = 0;
  for (const Step& step : steps) {
    // value wraps at 8 bits; each fill gets a new value, so the hashes of its tiles change.
    for (const Region& r : step.changed) fill(f, r, value += 37);
    const FrameEncoder::Packets expected = plain.encode(f.bytes, 300, 200, 62);
    EXPECT_EQ(told.encode(f.bytes, 300, 200, 62, step.touched), expected);
  }
}

}  // namespace
}  // namespace kestova
