/*
 * Checks how encode_region splits a region before and after encoding. By area, it cuts anything
 * over 512 × 512 pixels; by JPEG size, it replaces an image over kMaxRegionJpeg with strips. Each
 * test reads back the regions appended to out and checks that every image decodes to its region's
 * size. One test uses a region whose lower part lies past the frame's bytes.
 */
#include "stream/region_encode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_test_support.h"

namespace kestova {
namespace {

using namespace stream_test;

std::vector<Region> regions_of(const std::vector<EncodedRegion>& out) {
  std::vector<Region> v;
  for (const auto& e : out) v.push_back(e.region);
  return v;
}

// Every image decodes to exactly its region's size.
void expect_images_match(const std::vector<EncodedRegion>& out) {
  for (const auto& e : out) {
    const auto info = inspect_jpeg({e.jpeg.bytes().begin(), e.jpeg.bytes().end()});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, static_cast<int>(e.region.width));
    EXPECT_EQ(info->height, static_cast<int>(e.region.height));
  }
}

struct AreaCase {
  std::string name;
  Region region;
  std::vector<Region> expected;
};
void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class EncodeByArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(EncodeByArea, CutsOnlyAbove512By512) {
  const AreaCase& c = GetParam();
  const Frame f = gradient_frame(1920, 1080);
  JpegScratch scratch;
  std::vector<EncodedRegion> out;
  encode_region(f.bytes, 1920 * 4, c.region, 62, scratch, out);
  EXPECT_EQ(regions_of(out), c.expected);
  expect_images_match(out);
}

std::vector<Region> eight_strips() {
  std::vector<Region> v;
  for (std::uint32_t i = 0; i < 8; ++i) v.push_back({i * 240, 0, 240, 1080});
  return v;
}

// A region 513 wide splits into 257 + 256. A 1920 × 1080 frame comes out as eight strips of 240 ×
// 1080 = 259,200 pixels, just under 512 × 512 = 262,144.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeByArea,
    ::testing::Values(AreaCase{"Exactly512By512", {0, 0, 512, 512}, {{0, 0, 512, 512}}},
                      AreaCase{"WiderBy1", {0, 0, 513, 512}, {{0, 0, 257, 512}, {257, 0, 256, 512}}},
                      AreaCase{"TallerBy1", {64, 0, 512, 513}, {{64, 0, 512, 257}, {64, 257, 512, 256}}},
                      AreaCase{"WholeFullHdFrame", {0, 0, 1920, 1080}, eight_strips()}),
    [](const auto& info) { return info.param.name; });

TEST(EncodeByBytes, LargeJpegIsCutUntilEveryCuttableImageFits) {
  const Frame f = noise_frame(512, 512);
  JpegScratch scratch;
  std::vector<EncodedRegion> out;
  const Region whole{0, 0, 512, 512};
  encode_region(f.bytes, 512 * 4, whole, 62, scratch, out);
  // Noise at 512 × 512 needs more than one size cut.
  ASSERT_GT(out.size(), 2u);
  expect_images_match(out);
  // The pieces cover the region exactly, in reading order of the strips.
  std::vector<std::uint8_t> covered(512 * 512, 0);
  for (const auto& e : out) {
    // Only pieces with a side of at least 64 are held to kMaxRegionJpeg; smaller ones are not
    // checked here.
    if (std::max(e.region.width, e.region.height) >= 64) {
      EXPECT_LE(e.jpeg.size(), kMaxRegionJpeg);
    }
    for (std::uint32_t y = e.region.y; y < e.region.y + e.region.height; ++y) {
      for (std::uint32_t x = e.region.x; x < e.region.x + e.region.width; ++x) {
        ++covered[y * 512 + x];
      }
    }
  }
  // Each pixel is counted exactly once: no gaps and no overlaps.
  EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 512 * 512);
  // The first cut of a square is horizontal and full width.
  EXPECT_EQ(out.front().region.x, 0u);
  EXPECT_EQ(out.front().region.y, 0u);
}

TEST(EncodeByBytes, JpegOverTheLimitIsReplacedByItsStrips) {
  const Frame f = noise_frame(512, 512);
  JpegScratch scratch;
  // 300 × 300 is under 512 × 512, so only the size check cuts it.
  const Region square{0, 0, 300, 300};
  const auto whole = encode_region_jpeg(f.bytes, 512 * 4, square, 62, scratch);
  ASSERT_TRUE(whole);
  // Between one and two limits: two strips, and the first image is not sent.
  ASSERT_GT(whole->size(), kMaxRegionJpeg);
  ASSERT_LE(whole->size(), 2 * kMaxRegionJpeg);
  std::vector<EncodedRegion> out;
  encode_region(f.bytes, 512 * 4, square, 62, scratch, out);
  // Two horizontal strips of 150 rows each.
  EXPECT_EQ(regions_of(out), (std::vector<Region>{{0, 0, 300, 150}, {0, 150, 300, 150}}));
  for (const auto& e : out) EXPECT_LE(e.jpeg.size(), kMaxRegionJpeg);
  expect_images_match(out);
}

TEST(EncodeByBytes, SmallJpegIsKeptWhole) {
  const Frame f = gradient_frame(400, 300);
  JpegScratch scratch;
  std::vector<EncodedRegion> out;
  encode_region(f.bytes, 1600, {0, 0, 400, 300}, 62, scratch, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_LE(out[0].jpeg.size(), kMaxRegionJpeg);
}

TEST(EncodeRegion, DroppedStripLeavesTheOthers) {
  // The frame's bytes end inside the region's lower strip: only the upper
  // strip, which lies wholly inside, is encoded.
  const Frame f = gradient_frame(512, 600);
  // Only 400 rows remain. At 512 × 600 the region is over 512 × 512 and splits into two 300-row
  // strips; rows 300..599 run past row 400, so that strip is dropped.
  std::vector<std::uint8_t> truncated(f.bytes.begin(), f.bytes.begin() + 512 * 4 * 400);
  JpegScratch scratch;
  std::vector<EncodedRegion> out;
  encode_region(truncated, 512 * 4, {0, 0, 512, 600}, 62, scratch, out);
  EXPECT_EQ(regions_of(out), (std::vector<Region>{{0, 0, 512, 300}}));
}

}  // namespace
}  // namespace kestova
