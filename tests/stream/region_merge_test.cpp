/*
 * Checks merge_dirty_tiles, which turns a row-major grid of per-tile dirty flags into pixel
 * rectangles. Each case builds the flag vector from a frame size and a tile list. The expected
 * rectangles come out in the order they close: tiles covering the same columns in consecutive rows
 * grow one rectangle downward, and tiles at the frame edge are clipped to the frame. A second test
 * passes the caller-held scratch vectors into two calls in a row.
 */
#include "stream/region_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "stream/tile_hash.h"
#include "stream_test_support.h"

namespace kestova {
namespace {

// One table row: the frame size in pixels, the dirty tiles as (tx, ty), `all` to mark every tile
// dirty first, and the regions expected as {x, y, width, height}.
struct MergeCase {
  std::string name;
  std::uint32_t width, height;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> dirty;  // (tx, ty)
  bool all = false;
  std::vector<Region> expected;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Merge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Merge, EmitsTheClosedRectanglesInOrder) {
  const MergeCase& c = GetParam();
  const TileGrid grid = tile_grid(c.width, c.height);
  std::vector<std::uint8_t> flags(grid.count(), c.all ? 1 : 0);
  // Flags are row-major with tiles_x per row. At 512 wide there are 8 tiles of 64 px, so tile (3,
  // 1) sets index 11.
  for (auto [tx, ty] : c.dirty) flags[std::size_t{ty} * grid.tiles_x + tx] = 1;
  EXPECT_EQ(merge_dirty_tiles(flags, c.width, c.height), c.expected);
}

// Lists tiles tx = from..to, inclusive, of row ty. For example, cols(0, 1, 3) gives (1,0), (2,0),
// (3,0), which the first case expects as x 64, width 192.
std::vector<std::pair<std::uint32_t, std::uint32_t>> cols(std::uint32_t ty, std::uint32_t from, std::uint32_t to) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> v;
  for (std::uint32_t tx = from; tx <= to; ++tx) v.emplace_back(tx, ty);
  return v;
}

// Concatenates any number of tile lists in argument order with a fold expression.
template <class... V>
std::vector<std::pair<std::uint32_t, std::uint32_t>> join(V... parts) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> v;
  (v.insert(v.end(), parts.begin(), parts.end()), ...);
  return v;
}

// In PartialCornerTile a 100 x 70 frame has 2 x 2 tiles, so tile (1, 1) is clipped to 36 x 6 at
// (64, 64). In EarlierRowClosesFirst, tile (0, 0) has no continuation in row 1, so it is emitted
// before the two-row rectangle at x 192.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    ::testing::Values(
        MergeCase{"SameRunTwoRows", 512, 256, join(cols(0, 1, 3), cols(1, 1, 3)), false, {{64, 0, 192, 128}}},
        MergeCase{"NarrowerRunClosesAndOpens",
                  512,
                  256,
                  join(cols(0, 1, 3), cols(1, 1, 2)),
                  false,
                  {{64, 0, 192, 64}, {64, 64, 128, 64}}},
        MergeCase{"ShiftedRunOpensNew",
                  512,
                  256,
                  join(cols(0, 1, 2), cols(1, 2, 3)),
                  false,
                  {{64, 0, 128, 64}, {128, 64, 128, 64}}},
        MergeCase{"TwoRunsLeftFirst",
                  512,
                  256,
                  join(cols(0, 0, 1), cols(0, 4, 5)),
                  false,
                  {{0, 0, 128, 64}, {256, 0, 128, 64}}},
        MergeCase{"EarlierRowClosesFirst",
                  512,
                  256,
                  join(cols(0, 0, 0), cols(0, 3, 3), cols(1, 3, 3)),
                  false,
                  {{0, 0, 64, 64}, {192, 0, 64, 128}}},
        MergeCase{"RunsToTheBottomEdge", 512, 256, join(cols(2, 6, 7), cols(3, 6, 7)), false, {{384, 128, 128, 128}}},
        MergeCase{"KeyFrameIsOneRegion", 512, 256, {}, true, {{0, 0, 512, 256}}},
        MergeCase{"PartialTilesKeyFrame", 100, 70, {}, true, {{0, 0, 100, 70}}},
        MergeCase{"PartialCornerTile", 100, 70, {{1, 1}}, false, {{64, 64, 36, 6}}},
        MergeCase{"NothingDirty", 512, 256, {}, false, {}},
        MergeCase{"OnePixelFrame", 1, 1, {{0, 0}}, false, {{0, 0, 1, 1}}}),
    [](const auto& info) { return info.param.name; });

// The first call marks all 8 x 4 tiles dirty. Only `out` is cleared, so anything the first call
// left in `open` and `next` must not show up in the second result.
TEST(Merge, ReusedStorageGivesTheSameResult) {
  std::vector<Region> out;
  std::vector<OpenRect> open, next;
  const std::vector<std::uint8_t> first(8 * 4, 1);
  merge_dirty_tiles(first, 512, 256, out, open, next);
  out.clear();
  std::vector<std::uint8_t> second(8 * 4, 0);
  second[9] = 1;  // tile (1, 1)
  merge_dirty_tiles(second, 512, 256, out, open, next);
  EXPECT_EQ(out, (std::vector<Region>{{64, 64, 64, 64}}));
}

}  // namespace
}  // namespace kestova
