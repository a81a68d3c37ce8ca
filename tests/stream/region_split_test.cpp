/*
 * Checks split_region against a table. A region is cut across its longer side into at most n
 * strips, and rows are cut when height is at least width. The strip count is capped at the longer
 * side divided by 32. Each strip takes ceil(longer / count) and the last one takes the remainder.
 * An n of 0 or 1, or a longer side under 64, leaves the region whole.
 */
#include "stream/region_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_test_support.h"

namespace kestova {
namespace {

// `n` is the requested strip count. `expected` lists the strips in order from the left or top
// edge.
struct SplitCase {
  std::string name;
  Region region;
  std::uint64_t n;
  std::vector<Region> expected;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// Builds strips side by side from x with the given widths, all of height h, each starting where
// the previous one ended.
std::vector<Region> vertical(std::uint32_t x, std::uint32_t y, std::uint32_t h, std::vector<std::uint32_t> widths) {
  std::vector<Region> v;
  for (std::uint32_t w : widths) {
    v.push_back({x, y, w, h});
    x += w;
  }
  return v;
}

// Builds strips stacked downward from y with the given heights, all of width w.
std::vector<Region> horizontal(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::vector<std::uint32_t> heights) {
  std::vector<Region> v;
  for (std::uint32_t h : heights) {
    v.push_back({x, y, w, h});
    y += h;
  }
  return v;
}

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, CutsAlongTheLongerSide) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(split_region(c.region, c.n), c.expected);
}

// Worked values: NCappedAtLongerBy32 caps 10 at 100 / 32 = 3, so pieces are ceil(100 / 3) = 34, 34
// and the remaining 32. LastStripShorter gives ceil(97 / 3) = 33 twice and then 31. SixtyFourInTwo
// caps 9 at 64 / 32 = 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, Split,
    ::testing::
        Values(SplitCase{"FullHdIntoEight",
                         {0, 0, 1920, 1080},
                         8,
                         vertical(0, 0, 1080, {240, 240, 240, 240, 240, 240, 240, 240})},
               SplitCase{"TallerCutsHorizontally", {0, 0, 512, 513}, 2, horizontal(0, 0, 512, {257, 256})},
               SplitCase{"WiderCutsVertically", {10, 20, 513, 512}, 2, vertical(10, 20, 512, {257, 256})},
               SplitCase{"SquareCutsHorizontally", {0, 0, 600, 600}, 2, horizontal(0, 0, 600, {300, 300})},
               SplitCase{"NCappedAtLongerBy32", {0, 0, 100, 50}, 10, vertical(0, 0, 50, {34, 34, 32})},
               SplitCase{"LastStripShorter", {5, 7, 20, 97}, 3, horizontal(5, 7, 20, {33, 33, 31})},
               SplitCase{"NOne", {3, 4, 700, 600}, 1, {{3, 4, 700, 600}}},
               SplitCase{"NZero", {3, 4, 700, 600}, 0, {{3, 4, 700, 600}}},
               SplitCase{"SixtyThreeNeverCut", {0, 0, 63, 40}, 50, {{0, 0, 63, 40}}},
               SplitCase{"SixtyFourInTwo", {0, 0, 64, 64}, 9, horizontal(0, 0, 64, {32, 32})},
               SplitCase{
                   "HugeNCapped",
                   {0, 0, 65535, 1},
                   ~std::uint64_t{0},
                   [] {
                     // piece = ceil(65535 / 2047) = 33: 1985 strips of
                     // 33, then 30.
                     std::vector<std::uint32_t> w(1985, 33);
                     w.push_back(30);
                     return vertical(0, 0, 1, w);
                   }()}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestova
