/*
 * Checks the stream tile hashes against a slow reference. Each 64×64 tile of a
 * four-bytes-per-pixel frame is hashed row by row with 64-bit FNV-1a, taking two pixels at a time
 * as one little-endian word and an odd last pixel byte by byte. The chain carries on from row to
 * row. The reference is first checked on known FNV-1a inputs. It is then compared with both
 * hash_tile and the row pass hash_tile_row over many frame sizes. Further cases pin one- and
 * two-pixel tiles, chaining across rows, and that one changed byte changes only its own tile.
 */
#include "stream/tile_hash.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "stream_test_support.h"

namespace kestova {
namespace {

using stream_test::noise_frame;

// Plain byte-wise FNV-1a, checked against published vectors below.
std::uint64_t fnv1a_bytes(std::uint64_t h, const std::uint8_t* p, std::size_t n) {
  // FNV-1a step per byte: xor first, then multiply; the unsigned multiply wraps modulo 2^64.
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
  return h;
}

// The tile hash written out literally: words assembled from their bytes,
// least significant first, then the odd pixel's bytes one at a time.
std::uint64_t oracle(const std::vector<std::uint8_t>& f, std::uint32_t width, std::uint32_t tx, std::uint32_t ty,
                     std::uint32_t tw, std::uint32_t th) {
  // Offset basis and prime are written as literals, so the reference does not rest on kFnvOffset
  // and kFnvPrime.
  std::uint64_t h = 14695981039346656037ULL;
  for (std::uint32_t row = 0; row < th; ++row) {
    // Byte offset of the tile's row: skip ty*64+row full frame rows of width*4 bytes, then tx*64
    // pixels of 4 bytes. Example: width 129, tx 2, ty 1, row 0 gives 64*516 + 512 = 33536.
    const std::size_t seg = (std::size_t{ty} * 64 + row) * width * 4 + std::size_t{tx} * 256;
    for (std::uint32_t i = 0; i < tw / 2; ++i) {
      std::uint64_t w = 0;
      // Byte 7 is shifted in first, so byte 0 ends as the least significant byte; the word is
      // little-endian whatever the host order.
      for (int b = 7; b >= 0; --b) w = (w << 8) | f[seg + 8 * i + b];
      h = (h ^ w) * 1099511628211ULL;
    }
    // With an odd width the last pixel has no partner, so its 4 bytes at (tw-1)*4 go through the
    // byte-wise step.
    if (tw % 2 == 1) h = fnv1a_bytes(h, &f[seg + (tw - 1) * 4], 4);
  }
  return h;
}

TEST(Fnv1aOracle, MatchesPublishedVectors) {
  const auto hash = [](std::string_view s) {
    return fnv1a_bytes(kFnvOffset, reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(hash(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(hash("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(hash("foobar"), 0x85944171f73967e8ULL);
}

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }

class TileHashSizes : public ::testing::TestWithParam<Size> {};

TEST_P(TileHashSizes, EveryTileMatchesTheLiteralFormulaAndTheRowPass) {
  const auto [width, height] = GetParam();
  // The noise seed depends on the size, so each instance hashes different content.
  const auto f = noise_frame(width, height, width * 31 + height);
  const TileGrid grid = tile_grid(width, height);
  std::vector<std::uint64_t> row(grid.tiles_x);
  for (std::uint32_t ty = 0; ty < grid.tiles_y; ++ty) {
    hash_tile_row(f.bytes, width, height, ty, row);
    for (std::uint32_t tx = 0; tx < grid.tiles_x; ++tx) {
      // The last column and row may be narrower. Example: width 65 gives tile 1 a width of 65-64 =
      // 1.
      const std::uint32_t tw = std::min(64u, width - tx * 64);
      const std::uint32_t th = std::min(64u, height - ty * 64);
      const std::uint64_t expected = oracle(f.bytes, width, tx, ty, tw, th);
      // hash_tile takes the row stride in bytes, while hash_tile_row takes the width in pixels.
      ASSERT_EQ(hash_tile(f.bytes, std::size_t{width} * 4, tx, ty, tw, th), expected) << "tile " << tx << "," << ty;
      ASSERT_EQ(row[tx], expected) << "row pass, tile " << tx << "," << ty;
    }
  }
}

// Odd widths, a one-pixel last column, every group size of the row pass
// (groups of 1..8 full tiles, split evenly), short last rows, wide frames.
INSTANTIATE_TEST_SUITE_P(Frames, TileHashSizes,
                         ::testing::Values(Size{1, 1}, Size{3, 5}, Size{64, 64}, Size{65, 64}, Size{100, 70},
                                           Size{127, 130}, Size{129, 3}, Size{192, 65}, Size{320, 64}, Size{448, 10},
                                           Size{384, 64}, Size{576, 64}, Size{640, 67}, Size{1100, 3}, Size{1921, 65}));

TEST(TileHash, OnePixelWideTileIsPlainFnv1aOverItsColumn) {
  const auto f = noise_frame(65, 9, 3);
  std::vector<std::uint8_t> column;
  for (std::uint32_t y = 0; y < 9; ++y) {
    // Pixel x=64 of each row, the only pixel of tile tx=1. With tw=1 there are no words, so the
    // tile hash is plain FNV-1a over the 9×4 column bytes.
    const std::uint8_t* p = f.bytes.data() + (std::size_t{y} * 65 + 64) * 4;
    column.insert(column.end(), p, p + 4);
  }
  EXPECT_EQ(hash_tile(f.bytes, 65 * 4, 1, 0, 1, 9), fnv1a_bytes(kFnvOffset, column.data(), column.size()));
}

TEST(TileHash, TwoPixelTileTakesOneLittleEndianWordPerRow) {
  // One row of two pixels: bytes 01..08 form the word 0x0807060504030201.
  const std::vector<std::uint8_t> f = {1, 2, 3, 4, 5, 6, 7, 8};
  // One row and one word give exactly one xor-and-multiply step from the offset basis.
  EXPECT_EQ(hash_tile(f, 8, 0, 0, 2, 1), (kFnvOffset ^ 0x0807060504030201ULL) * kFnvPrime);
}

TEST(TileHash, HashIsNotResetBetweenRows) {
  auto f = noise_frame(64, 2, 5);
  const std::uint64_t before = hash_tile(f.bytes, 256, 0, 0, 64, 2);
  // Swapping the two rows keeps each row's bytes but changes the chain.
  std::swap_ranges(f.bytes.begin(), f.bytes.begin() + 256, f.bytes.begin() + 256);
  EXPECT_NE(hash_tile(f.bytes, 256, 0, 0, 64, 2), before);
}

struct Touch {
  std::uint32_t x, y;
  int byte;
  std::uint32_t tile;  // index of the tile that must change
};
void PrintTo(const Touch& t, std::ostream* os) { *os << "byte " << t.byte << " of " << t.x << "," << t.y; }

class TileHashChange : public ::testing::TestWithParam<Touch> {};

TEST_P(TileHashChange, OneByteChangesOnlyItsTile) {
  const Touch t = GetParam();
  // 129 wide gives columns of 64, 64 and 1; 70 high gives rows of 64 and 6. Tile index is ty*3+tx,
  // so pixel 128,69 lies in tile 5.
  const std::uint32_t width = 129, height = 70;  // 3 x 2 tiles, odd last column
  auto f = noise_frame(width, height, 9);
  const TileGrid grid = tile_grid(width, height);
  std::vector<std::uint64_t> before(grid.count()), after(grid.count());
  for (std::uint32_t ty = 0; ty < grid.tiles_y; ++ty) {
    // Each row pass writes into its own tiles_x slice of the flat vector.
    hash_tile_row(f.bytes, width, height, ty, std::span(before).subspan(std::size_t{ty} * grid.tiles_x, grid.tiles_x));
  }
  // Xor with a nonzero value always changes the byte.
  f.bytes[(std::size_t{t.y} * width + t.x) * 4 + t.byte] ^= 0x5a;
  for (std::uint32_t ty = 0; ty < grid.tiles_y; ++ty) {
    hash_tile_row(f.bytes, width, height, ty, std::span(after).subspan(std::size_t{ty} * grid.tiles_x, grid.tiles_x));
  }
  for (std::uint32_t i = 0; i < grid.count(); ++i) {
    if (i == t.tile) {
      EXPECT_NE(after[i], before[i]) << "tile " << i;
    } else {
      EXPECT_EQ(after[i], before[i]) << "tile " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pixels, TileHashChange,
                         ::testing::Values(Touch{0, 0, 0, 0}, Touch{63, 63, 3, 0}, Touch{64, 0, 1, 1},
                                           Touch{127, 5, 3, 1}, Touch{128, 0, 0, 2}, Touch{128, 69, 3, 5},
                                           Touch{0, 64, 2, 3}, Touch{100, 69, 0, 4}));

TEST(TileGrid, RoundsUp) {
  EXPECT_EQ(tile_grid(100, 70).tiles_x, 2u);
  EXPECT_EQ(tile_grid(100, 70).tiles_y, 2u);
  // Counts round up: 1920/64 = 30 and 1080/64 = 16.875, which becomes 17.
  EXPECT_EQ(tile_grid(1920, 1080).count(), 30u * 17u);
  EXPECT_EQ(tile_grid(64, 64).count(), 1u);
}

}  // namespace
}  // namespace kestova
