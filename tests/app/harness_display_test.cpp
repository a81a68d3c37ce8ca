// The command harness on a real display of 1920 x 1080 (Xvfb; under Wine,
// Wine's screen on it): the chat card and the overlay are placed from the
// display's own answers. KESTOVA_HARNESS_PLATFORM names the harness's
// platform for it: x11 for the native harness, win32 for the Windows one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness_runner.h"

namespace kestova {
namespace {

using testing::answer;
using testing::lines_with;
using testing::run_harness;

Json window_op(const testing::HarnessRun& r, const char* window, const char* op) {
  for (const auto& l : lines_with(r, "window")) {
    if (l["window"] == window && l["op"] == op) return l["args"];
  }
  return nullptr;
}

TEST(HarnessOnADisplay, PlacesTheCardAndTheOverlayFromTheScreen) {
  auto r = run_harness(
      {"--platform", KESTOVA_HARNESS_PLATFORM},
      {R"({"id":1,"call":"show_chat_toast","args":{"text":"hi"}})",
       R"({"id":2,"call":"show_overlay","args":{"monitorId":0}})", R"({"id":3,"call":"get_virtual_desktop_metrics"})",
       R"({"id":4,"call":"show_overlay","args":{"monitorId":7}})"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answer(r, 1)["ok"], nullptr);
  EXPECT_EQ(window_op(r, "chat-toast", "set_position"), Json::array({1544, 904}));
  EXPECT_EQ(answer(r, 2)["ok"], nullptr) << answer(r, 2);
  EXPECT_EQ(window_op(r, "overlay", "set_position"), Json::array({0, 0}));
  EXPECT_EQ(window_op(r, "overlay", "set_size"), Json::array({1920, 1080}));
  EXPECT_EQ(answer(r, 3)["ok"].dump(), R"({"left":0,"top":0,"width":1920,"height":1080})");
  EXPECT_EQ(answer(r, 4)["err"], "모니터를 찾을 수 없습니다.");
}

}  // namespace
}  // namespace kestova
