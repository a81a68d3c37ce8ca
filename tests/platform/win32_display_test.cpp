// The Windows backend under Wine with Xvfb: the monitor records and virtual
// metrics match the X screen Wine shows, and opening a duplication (which
// Wine does not implement) fails with one of the capture library's texts,
// after which the session writes one "capture error: ..." line and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "capture/capture_commands.h"
#include "capture/capture_session.h"
#include "capture/monitors.h"
#include "platform/win32/win32_services.h"
#include "support/wait_until.h"

namespace kestova {
namespace {

// The X screen's size, as scripts/with-xvfb made it.
std::pair<int, int> x_screen() {
  const char* env = std::getenv("KESTOVA_XVFB_SCREEN");
  std::string s = env && *env ? env : "1920x1080x24";
  const auto x = s.find('x');
  return {std::stoi(s.substr(0, x)), std::stoi(s.substr(x + 1))};
}

// Wine is slow to start a session's thread: a longer limit than the default.
bool wait_until(const std::function<bool()>& condition) {
  return testing::wait_until(condition, std::chrono::seconds(30));
}

bool is_library_text(const std::string& text) {
  return text.rfind("Windows API error: ", 0) == 0 || text.rfind("A Windows API call failed: ", 0) == 0 ||
         text == "Failed to find DXGI output for the specified monitor" ||
         text == "Windows API succeeded but did not return an acquired DXGI frame resource";
}

class Win32Backend : public ::testing::Test {
 protected:
  void SetUp() override { platform::install(platform::win32::make_win32_services()); }
  void TearDown() override { platform::install({}); }
};

TEST_F(Win32Backend, MonitorRecordsMatchTheXScreen) {
  const auto [w, h] = x_screen();
  auto list = get_monitors();
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 1u);
  const MonitorInfo& m = (*list)[0];
  EXPECT_EQ(m.id, 0u);
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.top, 0);
  EXPECT_EQ(m.width, static_cast<std::uint32_t>(w));
  EXPECT_EQ(m.height, static_cast<std::uint32_t>(h));
  // The monitor at the origin is the primary one, whatever its name: it is
  // marked exactly when its friendly name could be read.
  auto& display = *platform::services().display;
  auto handles = display.enumerate_monitors();
  ASSERT_TRUE(handles.ok());
  EXPECT_EQ(display.monitor_from_point(0, 0), (*handles)[0]);
  EXPECT_EQ(display.device_name((*handles)[0]), "\\\\.\\DISPLAY1");
  const bool named = display.friendly_name((*handles)[0]).has_value();
  EXPECT_EQ(m.is_primary, named);
  if (!named) {
    EXPECT_EQ(m.name, "Monitor 1");
  }
  EXPECT_EQ(display.monitor_from_point(w + 10, 0), std::nullopt);
  EXPECT_EQ(find_monitor_rect(0), (MonitorRect{0, 0, w, h}));
  EXPECT_EQ(find_monitor_rect(1), std::nullopt);
}

TEST_F(Win32Backend, VirtualMetricsMatchTheXScreen) {
  const auto [w, h] = x_screen();
  const VirtualDesktopMetrics v = get_virtual_desktop_metrics();
  EXPECT_EQ(v.left, 0);
  EXPECT_EQ(v.top, 0);
  EXPECT_EQ(v.width, w);
  EXPECT_EQ(v.height, h);
  EXPECT_EQ(platform::services().display->system_metric(platform::SM_CXSCREEN), w);
  EXPECT_EQ(platform::services().display->system_metric(platform::SM_CYSCREEN), h);
}

TEST_F(Win32Backend, DuplicationFailsWithALibraryTextAndTheSessionEnds) {
  auto opened = open_duplication(platform::services(), 0);
  ASSERT_FALSE(opened.ok()) << "this Wine duplicates the desktop; the test expects it not to";
  EXPECT_TRUE(is_library_text(opened.error())) << opened.error();

  FrameBuffer frames;
  InputTarget target;
  ::testing::internal::CaptureStderr();
  start_capture(frames, target, 0);
  EXPECT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "capture error: " + opened.error() + "\n");
  EXPECT_FALSE(frames.shared->copy().running);
  EXPECT_EQ(get_frame_metrics(frames), (std::array<std::uint32_t, 2>{0, 0}));
}

TEST_F(Win32Backend, MonitorIdBeyondTheListIsNotFound) {
  auto opened = open_duplication(platform::services(), 1);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), kMonitorNotFound);
}

}  // namespace
}  // namespace kestova
