// The fake display answers like the system: per-field failures, points, metrics.
#include "platform/fake/fake_display.h"

#include <gtest/gtest.h>

namespace kestova::platform::fake {
namespace {

// A spans x from -1280 up to 0 at 1280 x 1024; B sets only its names and keeps FakeMonitor's
// defaults, which the assertions below read as 1920 x 1080 at the origin.
std::vector<FakeMonitor> two_monitors() {
  FakeMonitor a;
  a.device = "A";
  a.friendly_name = "Left";
  a.left = -1280;
  a.width = 1280;
  a.height = 1024;
  FakeMonitor b;
  b.device = "B";
  b.friendly_name = "Main";
  return {a, b};
}

TEST(FakeDisplay, EnumeratesInOrderAndFindsMonitorsAtPoints) {
  FakeDisplay d(two_monitors());
  auto handles = d.enumerate_monitors();
  ASSERT_TRUE(handles.ok());
  ASSERT_EQ(handles->size(), 2u);
  EXPECT_EQ(d.device_name((*handles)[0]), "A");
  EXPECT_EQ(d.friendly_name((*handles)[1]), "Main");
  // The origin lies in B, and (-1, 5) is A's rightmost column. 1920 is one past B's right edge, so
  // a monitor's right edge counts as outside it.
  EXPECT_EQ(d.monitor_from_point(0, 0), (*handles)[1]);
  EXPECT_EQ(d.monitor_from_point(-1, 5), (*handles)[0]);
  EXPECT_EQ(d.monitor_from_point(1920, 0), std::nullopt);
  EXPECT_EQ(d.monitor_from_point(-100, 1024), std::nullopt);  // below the left one
}

// Each *_fails flag spoils only its own read on its own monitor; the other reads of that monitor
// still answer.
TEST(FakeDisplay, EachReadFailsOnItsOwn) {
  auto ms = two_monitors();
  ms[1].width_fails = true;
  ms[1].position_fails = true;
  ms[0].device_name_fails = true;
  FakeDisplay d(ms);
  EXPECT_EQ(d.device_name(FakeDisplay::handle_at(0)), std::nullopt);
  EXPECT_EQ(d.mode_width("A"), std::nullopt);  // device unknown by name
  EXPECT_EQ(d.mode_width("B"), std::nullopt);
  // B's width and position reads fail, but its height still reads.
  EXPECT_EQ(d.mode_height("B"), 1080u);
  EXPECT_FALSE(d.mode_position("B").has_value());
  // A handle that names no monitor gives nullopt rather than an error.
  EXPECT_EQ(d.device_name(MonitorHandle{99}), std::nullopt);
}

TEST(FakeDisplay, EnumerationErrorIsScriptable) {
  FakeDisplay d(two_monitors());
  // The scripted text comes back unchanged as error(). Setting nullopt removes it, and enumeration
  // succeeds again.
  d.set_enumeration_error("Access is denied. (0x5)");
  auto r = d.enumerate_monitors();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Access is denied. (0x5)");
  d.set_enumeration_error(std::nullopt);
  EXPECT_TRUE(d.enumerate_monitors().ok());
}

TEST(FakeDisplay, MetricsFollowTheMonitorsUnlessSet) {
  FakeDisplay d(two_monitors());
  // Unset metrics come from the monitors. The left is A's -1280, and the width runs from there to
  // B's right edge at 1920, which is 3200. The height is the larger of 1024 and 1080.
  EXPECT_EQ(d.system_metric(SM_XVIRTUALSCREEN), -1280);
  EXPECT_EQ(d.system_metric(SM_YVIRTUALSCREEN), 0);
  EXPECT_EQ(d.system_metric(SM_CXVIRTUALSCREEN), 1280 + 1920);
  EXPECT_EQ(d.system_metric(SM_CYVIRTUALSCREEN), 1080);
  EXPECT_EQ(d.system_metric(SM_CXSCREEN), 1920);
  EXPECT_EQ(d.system_metric(SM_CYSCREEN), 1080);
  // A value set explicitly wins over the derived one.
  d.set_system_metric(SM_CXSCREEN, 800);
  EXPECT_EQ(d.system_metric(SM_CXSCREEN), 800);
  FakeDisplay empty;
  EXPECT_EQ(empty.system_metric(SM_CXVIRTUALSCREEN), 0);
}

}  // namespace
}  // namespace kestova::platform::fake
