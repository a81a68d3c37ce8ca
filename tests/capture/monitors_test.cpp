// get_monitors, find_monitor_rect and get_virtual_desktop_metrics against
// the fake display.
#include <gtest/gtest.h>

#include "capture/monitors.h"
#include "platform/fake/fake_display.h"
#include "platform/platform.h"

namespace kestova {
namespace {

using platform::fake::FakeDisplay;
using platform::fake::FakeMonitor;

// A nullopt name makes the friendly-name read fail for that monitor.
FakeMonitor monitor(std::string device, std::optional<std::string> name, std::int32_t left, std::int32_t top,
                    std::uint32_t w, std::uint32_t h) {
  FakeMonitor m;
  m.device = std::move(device);
  m.friendly_name = std::move(name);
  m.left = left;
  m.top = top;
  m.width = w;
  m.height = h;
  return m;
}

// Installs the fake as the platform's display, with no duplication or input service. TearDown
// installs empty Services, so later tests do not see this display.
class DisplayTest : public ::testing::Test {
 protected:
  void use(std::vector<FakeMonitor> monitors) {
    display = std::make_shared<FakeDisplay>(std::move(monitors));
    platform::install(platform::Services{display, nullptr, nullptr});
  }
  void TearDown() override { platform::install({}); }
  std::shared_ptr<FakeDisplay> display;
};

struct MonitorCase {
  const char* name;
  std::vector<FakeMonitor> monitors;
  const char* json;  // the answer's JSON form
};

class GetMonitors : public DisplayTest, public ::testing::WithParamInterface<MonitorCase> {};

// The JSON dump is compared as a string, so key order and field order are part of each
// expectation. The cases show how gaps are filled. An unread friendly name becomes "Monitor N"
// with N = id + 1, while an empty one stays empty. A failed width or height read gives 0 for that
// field only, and a failed position gives left and top 0.
TEST_P(GetMonitors, AnswersTheRecordsInEnumerationOrder) {
  use(GetParam().monitors);
  auto list = get_monitors();
  ASSERT_TRUE(list.ok()) << list.error();
  Json json = Json::array();
  for (const auto& m : *list) json.push_back(to_json(m));
  EXPECT_EQ(json.dump(), GetParam().json);
}

// Applies `change` to a copy and returns it, so a *_fails flag can be set inside a braced case
// list.
FakeMonitor with(FakeMonitor m, void (*change)(FakeMonitor&)) {
  change(m);
  return m;
}

// As these cases show, is_primary follows the name read for the monitor at the origin. Every
// record sharing that name is marked, even a second monitor elsewhere. None is marked when that
// name is unread or when no monitor covers the origin.
const MonitorCase kMonitorCases[] = {
    {"single_named_at_origin",
     {monitor("D1", "DELL U2720Q", 0, 0, 3840, 2160)},
     R"([{"id":0,"name":"DELL U2720Q","left":0,"top":0,"width":3840,"height":2160,"is_primary":true}])"},
    {"left_of_and_above_the_primary",
     {monitor("D1", "Main", 0, 0, 1920, 1080), monitor("D2", "Left", -1280, -200, 1280, 1024)},
     R"([{"id":0,"name":"Main","left":0,"top":0,"width":1920,"height":1080,"is_primary":true},)"
     R"({"id":1,"name":"Left","left":-1280,"top":-200,"width":1280,"height":1024,"is_primary":false}])"},
    {"unreadable_name_is_named_after_its_position",
     {monitor("D1", "Main", 0, 0, 1920, 1080), monitor("D2", "Side", 1920, 0, 800, 600),
      monitor("D3", std::nullopt, 2720, 0, 640, 480)},
     R"([{"id":0,"name":"Main","left":0,"top":0,"width":1920,"height":1080,"is_primary":true},)"
     R"({"id":1,"name":"Side","left":1920,"top":0,"width":800,"height":600,"is_primary":false},)"
     R"({"id":2,"name":"Monitor 3","left":2720,"top":0,"width":640,"height":480,"is_primary":false}])"},
    {"primary_without_name_marks_nobody",
     {monitor("D1", std::nullopt, 0, 0, 1920, 1080), monitor("D2", "Monitor 1", 1920, 0, 10, 10)},
     R"([{"id":0,"name":"Monitor 1","left":0,"top":0,"width":1920,"height":1080,"is_primary":false},)"
     R"({"id":1,"name":"Monitor 1","left":1920,"top":0,"width":10,"height":10,"is_primary":false}])"},
    {"nothing_at_the_origin_marks_nobody",
     {monitor("D1", "A", 100, 0, 1920, 1080), monitor("D2", "B", -50, 2000, 10, 10)},
     R"([{"id":0,"name":"A","left":100,"top":0,"width":1920,"height":1080,"is_primary":false},)"
     R"({"id":1,"name":"B","left":-50,"top":2000,"width":10,"height":10,"is_primary":false}])"},
    {"same_model_twice_both_primary",
     {monitor("D1", "LG 27UL850", 0, 0, 1920, 1080), monitor("D2", "LG 27UL850", 1920, 0, 1920, 1080)},
     R"([{"id":0,"name":"LG 27UL850","left":0,"top":0,"width":1920,"height":1080,"is_primary":true},)"
     R"({"id":1,"name":"LG 27UL850","left":1920,"top":0,"width":1920,"height":1080,"is_primary":true}])"},
    {"empty_friendly_name_is_kept",
     {monitor("D1", "", 0, 0, 1024, 768)},
     R"([{"id":0,"name":"","left":0,"top":0,"width":1024,"height":768,"is_primary":true}])"},
    {"device_name_unreadable_gives_zeros",
     {with(monitor("D1", "Main", 0, 0, 1920, 1080), [](FakeMonitor& m) { m.device_name_fails = true; })},
     // The friendly name also goes through the device name, so it falls back.
     R"([{"id":0,"name":"Monitor 1","left":0,"top":0,"width":0,"height":0,"is_primary":false}])"},
    {"each_mode_field_fails_on_its_own",
     {monitor("D1", "Main", 0, 0, 1920, 1080),
      with(monitor("D2", "W", 1920, 5, 800, 600), [](FakeMonitor& m) { m.width_fails = true; }),
      with(monitor("D3", "H", 2720, 5, 800, 600), [](FakeMonitor& m) { m.height_fails = true; }),
      with(monitor("D4", "P", 3520, 5, 800, 600), [](FakeMonitor& m) { m.position_fails = true; })},
     R"([{"id":0,"name":"Main","left":0,"top":0,"width":1920,"height":1080,"is_primary":true},)"
     R"({"id":1,"name":"W","left":1920,"top":5,"width":0,"height":600,"is_primary":false},)"
     R"({"id":2,"name":"H","left":2720,"top":5,"width":800,"height":0,"is_primary":false},)"
     R"({"id":3,"name":"P","left":0,"top":0,"width":800,"height":600,"is_primary":false}])"},
    {"no_monitors", {}, "[]"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GetMonitors, ::testing::ValuesIn(kMonitorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only an enumeration failure fails get_monitors. Its text gets the prefix "A Windows API call
// failed: ".
TEST_F(DisplayTest, EnumerationFailureIsTheOnlyFailure) {
  use({monitor("D1", "Main", 0, 0, 1920, 1080)});
  display->set_enumeration_error("Access is denied. (0x5)");
  auto list = get_monitors();
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "A Windows API call failed: Access is denied. (0x5)");
}

// set_monitors replaces the list, and the next get_monitors sees it, so nothing is cached between
// calls.
TEST_F(DisplayTest, EveryCallEnumeratesAnew) {
  use({monitor("D1", "Main", 0, 0, 1920, 1080)});
  ASSERT_EQ(get_monitors()->size(), 1u);
  display->set_monitors({monitor("D1", "Main", 0, 0, 1920, 1080), monitor("D2", "New", 1920, 0, 5, 5)});
  auto list = get_monitors();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].name, "New");
}

// `expected` is a monitor's rectangle, or nullopt.
struct RectCase {
  const char* name;
  std::uint32_t id;
  bool enumeration_fails;
  TargetArea expected;
};

class FindMonitorRect : public DisplayTest, public ::testing::WithParamInterface<RectCase> {};

TEST_P(FindMonitorRect, AnswersTheRecordsRectangleOrTheWholeDesktop) {
  // The third monitor's width and height reads both fail; its rectangle keeps the position 9, 9
  // and gets size 0 rather than failing.
  auto broken = monitor("D3", "Broken", 9, 9, 640, 480);
  broken.width_fails = true;
  broken.height_fails = true;
  use({monitor("D1", "Main", 0, 0, 1920, 1080), monitor("D2", "Left", -1280, -10, 1280, 1024), broken});
  if (GetParam().enumeration_fails) display->set_enumeration_error("boom (0x1F)");
  EXPECT_EQ(find_monitor_rect(GetParam().id), GetParam().expected);
}

// Ids are positions in enumeration order. With three monitors, id 3 and 0xFFFFFFFF are both out of
// range and give nullopt, as does any id once enumeration fails.
INSTANTIATE_TEST_SUITE_P(Cases, FindMonitorRect,
                         ::testing::Values(RectCase{"first", 0, false, MonitorRect{0, 0, 1920, 1080}},
                                           RectCase{"negative_position", 1, false, MonitorRect{-1280, -10, 1280, 1024}},
                                           RectCase{"unread_mode_keeps_zero_size", 2, false, MonitorRect{9, 9, 0, 0}},
                                           RectCase{"id_equal_to_count", 3, false, std::nullopt},
                                           RectCase{"id_far_beyond", 0xFFFFFFFFu, false, std::nullopt},
                                           RectCase{"enumeration_fails", 0, true, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct MetricsCase {
  const char* name;
  std::int32_t x, y, cx, cy;
  const char* json;
};

class VirtualDesktop : public DisplayTest, public ::testing::WithParamInterface<MetricsCase> {};

TEST_P(VirtualDesktop, AnswersTheMetricsWithSizesOfAtLeastOne) {
  // No monitors, so only the four metrics set below feed the answer.
  use({});
  const MetricsCase& c = GetParam();
  display->set_system_metric(platform::SM_XVIRTUALSCREEN, c.x);
  display->set_system_metric(platform::SM_YVIRTUALSCREEN, c.y);
  display->set_system_metric(platform::SM_CXVIRTUALSCREEN, c.cx);
  display->set_system_metric(platform::SM_CYVIRTUALSCREEN, c.cy);
  EXPECT_EQ(to_json(get_virtual_desktop_metrics()).dump(), c.json);
}

// The origin passes through unchanged, negatives included. A width or height below 1 becomes 1: 0
// → 1, -5 → 1, -1 → 1. Sizes of 1 and 2 are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualDesktop,
    ::testing::Values(MetricsCase{"plain", 0, 0, 1920, 1080, R"({"left":0,"top":0,"width":1920,"height":1080})"},
                      MetricsCase{"negative_origin", -1280, -200, 3200, 1280,
                                  R"({"left":-1280,"top":-200,"width":3200,"height":1280})"},
                      MetricsCase{"zero_sizes", 5, 6, 0, 0, R"({"left":5,"top":6,"width":1,"height":1})"},
                      MetricsCase{"one_stays_one", 0, 0, 1, 1, R"({"left":0,"top":0,"width":1,"height":1})"},
                      MetricsCase{"two_is_kept", 0, 0, 2, 2, R"({"left":0,"top":0,"width":2,"height":2})"},
                      MetricsCase{"negative_sizes", 0, 0, -5, -1, R"({"left":0,"top":0,"width":1,"height":1})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestova
