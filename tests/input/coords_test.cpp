// Mapping of normalised positions onto the absolute desktop space and onto
// the probed pixel of the own-window rule.
#include <cmath>
#include <limits>
#include <optional>

#include "fake_platform.h"
#include "input/coords.h"

namespace kestova {
namespace {

using platform::fake::FakeWindow;
using platform::fake::Point;
using testing_support::VirtualScreen;

struct Mapping {
  const char* name;
  VirtualScreen screen;
  TargetArea target;
  double x, y;
  AbsolutePoint absolute;
  Point probe;
};

void PrintTo(const Mapping& c, std::ostream* os) { *os << c.name; }

class CoordsTest : public testing_support::FakePlatformTest, public testing::WithParamInterface<Mapping> {};

TEST_P(CoordsTest, MapsToTheAbsolutePoint) {
  const Mapping& c = GetParam();
  install(c.screen);
  EXPECT_EQ(to_absolute_coords(c.x, c.y, c.target), c.absolute);
}

TEST_P(CoordsTest, ProbesTheWholePixel) {
  const Mapping& c = GetParam();
  install(c.screen);
  EXPECT_FALSE(is_own_window_at(c.x, c.y, c.target));
  ASSERT_EQ(input->probes.size(), 1u);
  EXPECT_EQ(input->probes[0], c.probe);
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, CoordsTest,
    testing::Values(
        // 32767.5 rounds away from zero.
        Mapping{"DesktopHalfRoundsUp", {0, 0, 1920, 1080}, std::nullopt, 0.5, 1, {32768, 65535}, {960, 1080}},
        Mapping{"DesktopClampsBelow", {0, 0, 1920, 1080}, std::nullopt, -0.2, 0, {0, 0}, {0, 0}},
        Mapping{"DesktopClampsAbove", {0, 0, 1920, 1080}, std::nullopt, 1.7, 0.25, {65535, 16384}, {1920, 270}},
        Mapping{"DesktopOffsetOrigin", {-1280, -100, 3200, 1180}, std::nullopt, 0, 0, {0, 0}, {-1280, -100}},
        Mapping{"DesktopZeroWidthUsedAsOne", {5, 7, 0, -4}, std::nullopt, 1, 1, {65535, 65535}, {6, 8}},
        Mapping{"MonitorRightOfPrimary", {0, 0, 3840, 1080}, MonitorRect{1920, 0, 1920, 1080}, 0.5, 0.5,
                {49151, 32768}, {2880, 540}},
        Mapping{"MonitorLeftOfPrimaryCorner", {-1280, 0, 3200, 1080}, MonitorRect{-1280, 0, 1280, 1024}, 1, 1,
                {26214, 62137}, {0, 1024}},
        Mapping{"MonitorLeftOfPrimaryInside", {-1280, 0, 3200, 1080}, MonitorRect{-1280, 0, 1280, 1024}, 0.25,
                0.75, {6554, 46603}, {-960, 768}},
        Mapping{"MonitorClampsInput", {-1280, 0, 3200, 1080}, MonitorRect{-1280, 0, 1280, 1024}, -3, 9,
                {0, 62137}, {-1280, 1024}},
        // Width 0 is used as 1: every x lands between left and left + 1.
        Mapping{"MonitorZeroWidthLeft", {0, 0, 1920, 1080}, MonitorRect{100, 0, 0, 1080}, 0, 0, {3413, 0}, {100, 0}},
        Mapping{"MonitorZeroWidthMiddle", {0, 0, 1920, 1080}, MonitorRect{100, 0, 0, 1080}, 0.5, 0, {3430, 0},
                {101, 0}},
        Mapping{"MonitorZeroWidthRight", {0, 0, 1920, 1080}, MonitorRect{100, 0, 0, 0}, 1, 1, {3447, 61}, {101, 1}},
        // A rectangle outside the virtual screen clamps onto its edges.
        Mapping{"MonitorOutsideScreen", {0, 0, 1920, 1080}, MonitorRect{4000, -500, 100, 100}, 0.5, 0.5,
                {65535, 0}, {4050, -450}},
        Mapping{"ScreenWidthZeroUsedAsOne", {0, 0, 0, 0}, MonitorRect{0, 0, 1, 1}, 1, 0, {65535, 0}, {1, 0}},
        Mapping{"ProbeSaturates", {0, 0, 1920, 1080}, MonitorRect{kMax - 10, kMax, 100, 100}, 1, 1, {65535, 65535},
                {kMax, kMax}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

class OwnWindowTest : public testing_support::FakePlatformTest {};

TEST_F(OwnWindowTest, ComparesTheWindowsProcessWithTheCurrentOne) {
  input->set_windows({{0, 0, 100, 100, platform::fake::FakeInput::kDefaultProcessId}, {0, 0, 1920, 1080, 77}});
  const TargetArea desktop;
  EXPECT_TRUE(is_own_window_at(0.02, 0.05, desktop));  // pixel (38, 54): own window on top
  EXPECT_FALSE(is_own_window_at(0.5, 0.5, desktop));   // pixel (960, 540): another process
  input->set_current_process_id(77);
  EXPECT_TRUE(is_own_window_at(0.5, 0.5, desktop));
  input->set_windows({});
  EXPECT_FALSE(is_own_window_at(0.5, 0.5, desktop));  // no window there
}

TEST_F(OwnWindowTest, ThePixelRightOfTheTargetIsProbedForXOne) {
  // A window that starts exactly at the first column right of the monitor.
  input->set_windows({{1920, 0, 10, 1080, platform::fake::FakeInput::kDefaultProcessId}});
  const TargetArea monitor = MonitorRect{0, 0, 1920, 1080};
  EXPECT_TRUE(is_own_window_at(1, 0.5, monitor));
  EXPECT_FALSE(is_own_window_at(0.9997, 0.5, monitor));  // column 1919
}

TEST_F(OwnWindowTest, EveryMappingAsksTheFourMetricsInOrder) {
  const TargetArea monitor = MonitorRect{0, 0, 10, 10};
  (void)to_absolute_coords(0.5, 0.5, monitor);
  (void)is_own_window_at(0.5, 0.5, std::nullopt);
  (void)to_absolute_coords(0.5, 0.5, std::nullopt);
  const std::vector<int> once{platform::SM_XVIRTUALSCREEN, platform::SM_YVIRTUALSCREEN, platform::SM_CXVIRTUALSCREEN,
                              platform::SM_CYVIRTUALSCREEN};
  std::vector<int> thrice;
  for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), once.begin(), once.end());
  EXPECT_EQ(display->asked, thrice);
}

TEST_F(OwnWindowTest, MetricsAreNeverCached) {
  const TargetArea monitor = MonitorRect{1920, 0, 1920, 1080};
  display->set_system_metric(platform::SM_CXVIRTUALSCREEN, 3840);
  EXPECT_EQ(to_absolute_coords(0.5, 0.5, monitor).dx, 49151);
  display->set_system_metric(platform::SM_CXVIRTUALSCREEN, 1920);
  EXPECT_EQ(to_absolute_coords(0.5, 0.5, monitor).dx, 65535);
}

struct Rounding {
  double value;
  std::int32_t expected;
};

class RoundSaturating : public testing::TestWithParam<Rounding> {};

TEST_P(RoundSaturating, HalvesAwayFromZeroAndClampsToInt32) {
  EXPECT_EQ(round_saturating(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, RoundSaturating,
                         testing::Values(Rounding{0.5, 1}, Rounding{-0.5, -1}, Rounding{1.5, 2}, Rounding{2.5, 3},
                                         Rounding{-2.5, -3}, Rounding{2.4999, 2}, Rounding{32767.5, 32768},
                                         Rounding{3e9, kMax}, Rounding{-3e9, std::numeric_limits<std::int32_t>::min()},
                                         Rounding{std::numeric_limits<double>::infinity(), kMax},
                                         Rounding{std::nan(""), 0}));

}  // namespace
}  // namespace kestova
