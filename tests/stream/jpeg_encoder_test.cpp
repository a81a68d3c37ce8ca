/*
 * Checks encode_region_jpeg and compress_region_jpeg, which turn a rectangle of a 4-byte-per-pixel
 * frame into a JPEG using a reusable JpegScratch. The tests read the header for size, three
 * 1×1-sampled components, baseline JFIF, and quantisation tables equal to ijg_table at the
 * quality. They decode images to compare pixels with the source, and they check regions that must
 * give no image. The last table pins exact sizes and FNV-1a digests, so any change in encoder
 * output fails here.
 */
#include "stream/jpeg_encoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <span>
#include <vector>

#include "stream/region_encode.h"
#include "stream_test_support.h"

namespace kestova {
namespace {

using namespace stream_test;

// Copies the image out of its JpegBytes into the vector that inspect_jpeg and decode_jpeg take.
std::vector<std::uint8_t> to_vector(const JpegBytes& j) { return {j.bytes().begin(), j.bytes().end()}; }

class JpegQuality : public ::testing::TestWithParam<int> {};

TEST_P(JpegQuality, BaselineJfifFourFourFourWithScaledExampleTables) {
  const int quality = GetParam();
  const Frame f = gradient_frame(100, 70);
  JpegScratch scratch;
  // A stride of 400 bytes is 100 pixels of 4 bytes.
  const auto jpeg = encode_region_jpeg(f.bytes, 400, {0, 0, 100, 70}, static_cast<std::uint8_t>(quality), scratch);
  ASSERT_TRUE(jpeg);
  const auto info = inspect_jpeg(to_vector(*jpeg));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 100);
  EXPECT_EQ(info->height, 70);
  EXPECT_EQ(info->components, 3);
  EXPECT_EQ(info->subsampling, TJSAMP_444);
  EXPECT_TRUE(info->all_sampling_1x1);
  EXPECT_TRUE(info->baseline);
  EXPECT_TRUE(info->jfif);
  ASSERT_GE(info->quant_tables.size(), 2u);
  EXPECT_EQ(info->quant_tables[0], ijg_table(false, quality));
  EXPECT_EQ(info->quant_tables[1], ijg_table(true, quality));
}

INSTANTIATE_TEST_SUITE_P(StreamQualities, JpegQuality, ::testing::Values(62, 42));

TEST(IjgTable, ScalesTheExampleTables) {
  // 62: scale 76; 42: scale 5000 / 42 = 119.
  EXPECT_EQ(ijg_table(false, 62)[0], (16 * 76 + 50) / 100);
  // (99 × 119 + 50) / 100 = 11831 / 100 = 118.
  EXPECT_EQ(ijg_table(true, 42)[63], (99 * 119 + 50) / 100);
}

class JpegPixels : public ::testing::TestWithParam<Region> {};

TEST_P(JpegPixels, DecodesCloseToTheSourceRectangle) {
  const Region r = GetParam();
  const Frame f = gradient_frame(300, 200, 17);
  JpegScratch scratch;
  const auto jpeg = encode_region_jpeg(f.bytes, 1200, r, 62, scratch);
  ASSERT_TRUE(jpeg);
  const auto px = decode_jpeg(to_vector(*jpeg));
  ASSERT_TRUE(px);
  ASSERT_EQ(px->size(), std::size_t{r.width} * r.height * 4);
  long total = 0;
  int worst = 0;
  for (std::uint32_t y = 0; y < r.height; ++y) {
    for (std::uint32_t x = 0; x < r.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const int got = (*px)[(std::size_t{y} * r.width + x) * 4 + c];
        // The source pixel is at row r.y + y, column r.x + x of the 300-wide frame; only the first
        // three bytes of each pixel are compared.
        const int want = f.bytes[((std::size_t{r.y} + y) * 300 + r.x + x) * 4 + c];
        total += std::abs(got - want);
        worst = std::max(worst, std::abs(got - want));
      }
    }
  }
  // The mean error is taken over every channel of every pixel; the worst single error is bounded
  // separately.
  const double mean = static_cast<double>(total) / (double(r.width) * r.height * 3);
  EXPECT_LT(mean, 3.0);
  EXPECT_LT(worst, 48);
}

// The whole frame, a 64 × 64 tile not on a multiple of 8, the frame's last pixel alone, and a
// column 3 pixels wide running the full height.
INSTANTIATE_TEST_SUITE_P(Rectangles, JpegPixels,
                         ::testing::Values(Region{0, 0, 300, 200}, Region{37, 91, 64, 64}, Region{299, 199, 1, 1},
                                           Region{100, 0, 3, 200}));

TEST(JpegEncoder, DistinguishesRegionsOfTheFrame) {
  // Left half black, right half white: each side decodes to its own colour.
  Frame f = gradient_frame(128, 64);
  fill(f, {0, 0, 64, 64}, 0);
  fill(f, {64, 0, 64, 64}, 255);
  JpegScratch scratch;
  for (auto [x, want] : {std::pair{0u, 0}, std::pair{64u, 255}}) {
    const auto jpeg = encode_region_jpeg(f.bytes, 512, {x, 0, 64, 64}, 62, scratch);
    ASSERT_TRUE(jpeg);
    const auto px = decode_jpeg(to_vector(*jpeg));
    ASSERT_TRUE(px);
    // Channel 1 of the centre pixel (32, 32); the 64-pixel stride and 4 bytes per pixel give the
    // index.
    EXPECT_NEAR((*px)[(32 * 64 + 32) * 4 + 1], want, 3);
  }
}

struct Refused {
  const char* name;
  Region region;
  std::uint8_t quality;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class JpegRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(JpegRefused, GivesNothing) {
  const Frame f = gradient_frame(100, 70);
  JpegScratch scratch;
  EXPECT_FALSE(encode_region_jpeg(f.bytes, 400, GetParam().region, GetParam().quality, scratch));
  EXPECT_FALSE(compress_region_jpeg(f.bytes, 400, GetParam().region, GetParam().quality, scratch));
  std::vector<EncodedRegion> out;
  encode_region(f.bytes, 400, GetParam().region, GetParam().quality, scratch, out);
  EXPECT_TRUE(out.empty());
}

// RowsPastTheEnd asks for rows 60..70 of a 70-row frame. LastRowOneBytePast starts at x 1 on the
// last row, so x + width = 101 runs past the end of the buffer. Quality 101 fits a valid region
// but is refused by the encoder.
INSTANTIATE_TEST_SUITE_P(Cases, JpegRefused,
                         ::testing::Values(Refused{"ZeroWidth", {0, 0, 0, 10}, 62},
                                           Refused{"ZeroHeight", {0, 0, 10, 0}, 62},
                                           Refused{"RowsPastTheEnd", {0, 60, 100, 11}, 62},
                                           Refused{"FarPastTheEnd", {0, 4000000, 8, 8}, 62},
                                           Refused{"LastRowOneBytePast", {1, 69, 100, 1}, 62},
                                           Refused{"EncoderRejectsQuality", {0, 0, 8, 8}, 101}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegEncoder, ScratchKeepsItsStorageAndSmallerRegionsStillEncode) {
  const Frame f = gradient_frame(300, 200);
  JpegScratch scratch;
  ASSERT_TRUE(encode_region_jpeg(f.bytes, 1200, {0, 0, 300, 200}, 62, scratch));
  // The capacity reached by encoding the whole 300 × 200 frame.
  const std::size_t capacity = scratch.pixels.capacity();
  const auto small = encode_region_jpeg(f.bytes, 1200, {10, 10, 16, 8}, 62, scratch);
  ASSERT_TRUE(small);
  // The scratch now holds just the 16 × 8 × 4 = 512 bytes of the small region, in the storage the
  // large one left.
  EXPECT_EQ(scratch.pixels.size(), 16u * 8 * 4);
  EXPECT_EQ(scratch.pixels.capacity(), capacity);
  const auto info = inspect_jpeg(to_vector(*small));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 16);
  EXPECT_EQ(info->height, 8);
}

TEST(JpegEncoder, ImageLargerThanTheInitialCapacityIsComplete) {
  // Noise compresses to far more than one eighth of its raw size.
  const Frame f = noise_frame(200, 200);
  JpegScratch scratch;
  const auto jpeg = encode_region_jpeg(f.bytes, 800, {0, 0, 200, 200}, 62, scratch);
  ASSERT_TRUE(jpeg);
  // 200 × 200 × 4 / 8 = 20,000 bytes. A larger image shows that the output grew past that and was
  // still returned whole.
  EXPECT_GT(jpeg->size(), 200u * 200 * 4 / 8);
  const auto info = inspect_jpeg(to_vector(*jpeg));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 200);
  EXPECT_TRUE(decode_jpeg(to_vector(*jpeg)));
}

// The exact bytes. libjpeg-turbo's output is fixed by its version and the
// settings (its SIMD code is bit-exact with its C code), and the Windows build
// links a library built from the native one's source package: both builds
// run this table, so it shows that a Windows agent sends the very bytes a
// Linux one does. A new libjpeg-turbo version may change the rows; the
// failure message gives the new size and digest.
struct ExactBytes {
  const char* name;
  Frame (*frame)();
  Region region;
  std::uint8_t quality;
  std::size_t size;
  std::uint64_t digest;  // FNV-1a, 64 bits
};
void PrintTo(const ExactBytes& c, std::ostream* os) { *os << c.name; }

// 64-bit FNV-1a starts from the offset basis. For each byte it xors the byte in and multiplies by
// the FNV prime, wrapping modulo 2^64.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

class JpegExactBytes : public ::testing::TestWithParam<ExactBytes> {};

TEST_P(JpegExactBytes, AreTheNativeLibrarysBytes) {
  const ExactBytes& c = GetParam();
  const Frame f = c.frame();
  JpegScratch scratch;
  const auto jpeg = encode_region_jpeg(f.bytes, f.width * 4, c.region, c.quality, scratch);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->size(), c.size);
  // On a mismatch the actual digest is printed in hex, ready to copy into the row.
  EXPECT_EQ(fnv1a(jpeg->bytes()), c.digest) << std::hex << std::showbase << fnv1a(jpeg->bytes());
  // The image left in the scratch (for a caller that may throw it away) is
  // the same bytes.
  const auto in_scratch = compress_region_jpeg(f.bytes, f.width * 4, c.region, c.quality, scratch);
  // compress_region_jpeg leaves the image in the scratch rather than returning owned bytes; it
  // must match the owned image in size and digest.
  ASSERT_TRUE(in_scratch);
  EXPECT_EQ(in_scratch->size(), c.size);
  EXPECT_EQ(fnv1a(*in_scratch), c.digest);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JpegExactBytes,
    ::testing::Values(
        ExactBytes{"GradientQuality62",
                   [] { return gradient_frame(100, 70); },
                   {0, 0, 100, 70},
                   62,
                   1183,
                   0x7524805c61d3a70aull},
        ExactBytes{"GradientQuality42",
                   [] { return gradient_frame(100, 70); },
                   {0, 0, 100, 70},
                   42,
                   1110,
                   0x91342e4ea4258bb2ull},
        ExactBytes{"TileInsideAFrame",
                   [] { return gradient_frame(300, 200, 17); },
                   {37, 91, 64, 64},
                   62,
                   1142,
                   0x2b5acb445920cadeull},
        ExactBytes{
            "OnePixel", [] { return gradient_frame(300, 200, 17); }, {299, 199, 1, 1}, 62, 630, 0xddb42035c07dc022ull},
        ExactBytes{"Noise", [] { return noise_frame(200, 200); }, {0, 0, 200, 200}, 62, 41036, 0x6495ec5cc744ba92ull},
        ExactBytes{
            "Desktop", [] { return desktop_frame(640, 360); }, {0, 0, 640, 360}, 62, 77596, 0x1c89b174bee92256ull}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestova
