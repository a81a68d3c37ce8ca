// The frame encoder with helper threads, and on the stream thread alone,
// against the pass written out step by step with the reference pieces: the
// per-tile hash, the merge, encode_region on each region in turn and the
// packing. The packets must be the same bytes in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "stream/frame_encoder.h"
#include "stream/frame_packet.h"
#include "stream/region_encode.h"
#include "stream/region_merge.h"
#include "stream/tile_hash.h"
#include "stream_test_support.h"

namespace kestova {
namespace {

using namespace stream_test;
using Packets = std::vector<std::vector<std::uint8_t>>;

class ReferencePass {
 public:
  Packets encode(const Frame& f, std::uint8_t quality) {
    const TileGrid grid = tile_grid(f.width, f.height);
    const bool key = !(f.width == width_ && f.height == height_ && hashes_.size() == grid.count());
    if (key) {
      width_ = f.width;
      height_ = f.height;
      hashes_.assign(grid.count(), 0);
    }
    std::vector<std::uint8_t> dirty(grid.count(), 0);
    for (std::uint32_t ty = 0; ty < grid.tiles_y; ++ty) {
      for (std::uint32_t tx = 0; tx < grid.tiles_x; ++tx) {
        const std::uint64_t h = hash_tile(f.bytes, std::size_t{f.width} * 4, tx, ty, std::min(64u, f.width - tx * 64),
                                          std::min(64u, f.height - ty * 64));
        const std::size_t i = std::size_t{ty} * grid.tiles_x + tx;
        if (key || h != hashes_[i]) {
          dirty[i] = 1;
          hashes_[i] = h;
        }
      }
    }
    std::vector<EncodedRegion> images;
    for (const Region& r : merge_dirty_tiles(dirty, f.width, f.height)) {
      encode_region(f.bytes, std::size_t{f.width} * 4, r, quality, scratch_, images);
    }
    return pack_frame_packets(static_cast<std::uint16_t>(f.width), static_cast<std::uint16_t>(f.height),
                              key ? Keyframe::Yes : Keyframe::No, std::move(images));
  }
  void reset() { hashes_.clear(); }

 private:
  std::uint32_t width_ = 0, height_ = 0;
  std::vector<std::uint64_t> hashes_;
  JpegScratch scratch_;
};

// Where two packet lists first differ ("" when they are the same), so a
// failure does not print megabytes of packets.
std::string first_difference(const Packets& got, const Packets& want) {
  if (got.size() != want.size()) {
    return std::to_string(got.size()) + " packets, want " + std::to_string(want.size());
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    if (got[i].size() != want[i].size()) {
      return "packet " + std::to_string(i) + ": " + std::to_string(got[i].size()) + " bytes, want " +
             std::to_string(want[i].size());
    }
    const auto at = std::mismatch(got[i].begin(), got[i].end(), want[i].begin()).first;
    return "packet " + std::to_string(i) + ": byte " + std::to_string(at - got[i].begin());
  }
  return "";
}

struct Content {
  const char* name;
  std::uint32_t width, height;
  Frame (*make)(std::uint32_t, std::uint32_t);
};
void PrintTo(const Content& c, std::ostream* os) { *os << c.name; }

// A desktop (strips, few re-cuts), noise (every strip re-cut, some images
// that cannot be cut), odd sizes, a tall narrow frame cut into horizontal
// strips.
const Content kContents[] = {
    {"desktop", 1920, 1080, [](std::uint32_t w, std::uint32_t h) { return desktop_frame(w, h); }},
    {"noise", 1280, 720, [](std::uint32_t w, std::uint32_t h) { return noise_frame(w, h); }},
    {"gradient", 1001, 777, [](std::uint32_t w, std::uint32_t h) { return gradient_frame(w, h); }},
    {"tall_noise", 100, 2000, [](std::uint32_t w, std::uint32_t h) { return noise_frame(w, h); }},
};

class SharedFrameEncoder : public ::testing::TestWithParam<Content> {};

TEST_P(SharedFrameEncoder, GivesThePacketsOfThePassDoneStepByStep) {
  const Content& c = GetParam();
  Frame f = c.make(c.width, c.height);
  const Frame other = noise_frame(c.width, c.height, 7);
  ReferencePass reference;
  FrameEncoder alone(*test_system(), 0), shared(*test_system(), 3);
  int step = 0;
  auto check = [&](std::uint8_t quality) {
    ++step;
    const Packets want = reference.encode(f, quality);
    EXPECT_EQ(first_difference(alone.encode(f.bytes, f.width, f.height, quality), want), "") << "alone, step " << step;
    EXPECT_EQ(first_difference(shared.encode(f.bytes, f.width, f.height, quality), want), "")
        << "shared, step " << step;
    return want.size();
  };

  EXPECT_GT(check(62), 0u);  // key frame
  // Several changed areas: one large enough to be cut into pieces, a small
  // one, and noise copied into a band (large images, re-cut).
  fill(f, Region{64, 64, std::min(700u, c.width - 64), std::min(500u, c.height - 64)}, 0x40);
  fill(f, Region{c.width - 10, c.height - 10, 10, 10}, 0xc0);
  for (std::uint32_t y = c.height / 2; y < std::min(c.height, c.height / 2 + 200); ++y) {
    std::copy_n(other.bytes.begin() + std::size_t{y} * c.width * 4, std::size_t{c.width} * 4,
                f.bytes.begin() + std::size_t{y} * c.width * 4);
  }
  EXPECT_GT(check(62), 0u);
  EXPECT_EQ(check(62), 0u);                        // unchanged
  fill(f, Region{0, 0, c.width, c.height}, 0x11);  // every tile changed, not a key frame
  EXPECT_GT(check(42), 0u);
  reference.reset();
  alone.reset();
  shared.reset();
  f = other;
  EXPECT_GT(check(42), 0u);  // key frame again
  // Every region fails to encode: no packet, and the tiles count as sent.
  f = c.make(c.width, c.height);
  EXPECT_EQ(check(101), 0u);
  EXPECT_EQ(check(62), 0u);
}

INSTANTIATE_TEST_SUITE_P(Contents, SharedFrameEncoder, ::testing::ValuesIn(kContents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedFrameEncoder, EncodersOfTwoStreamsRunSideBySide) {
  const Frame f = desktop_frame(1280, 720);
  ReferencePass reference;
  const Packets want = reference.encode(f, 62);
  Packets a, b;
  std::thread other([&] {
    FrameEncoder enc(*test_system(), 2);
    a = enc.encode(f.bytes, f.width, f.height, 62);
  });
  FrameEncoder enc(*test_system(), 2);
  b = enc.encode(f.bytes, f.width, f.height, 62);
  other.join();
  EXPECT_EQ(first_difference(a, want), "");
  EXPECT_EQ(first_difference(b, want), "");
}

// A helper the system refuses to start leaves the pass to the calling thread:
// the same packets, and no further helper is asked for.
TEST(SharedFrameEncoder, HelpersTheSystemRefusesLeaveThePassToTheCaller) {
  const Frame f = desktop_frame(1280, 720);
  ReferencePass reference;
  platform::fake::FakeSystem refusing;
  refusing.refuse_threads("Resource temporarily unavailable");
  FrameEncoder enc(refusing, 3);
  EXPECT_EQ(first_difference(enc.encode(f.bytes, f.width, f.height, 62), reference.encode(f, 62)), "");
  EXPECT_EQ(refusing.threads_asked(), 1u);
}

}  // namespace
}  // namespace kestova
