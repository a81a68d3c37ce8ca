// The SendInput backend on a Windows system (run under Wine with Xvfb):
// absolute moves land where GetCursorPos then reports the cursor, the own
// window is found at its pixels, and typed characters reach the focused
// window as WM_CHAR.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/coords.h"
#include "input/inject.h"
#include "platform/fake/fake_display.h"
#include "platform/platform.h"
#include "platform/win32/win32_input.h"
#include "remote_input_cases.h"

// Last: <windows.h> defines macros that clash with names above.
#include <windows.h>

namespace kestova {
namespace {

using namespace input_cases;

class Win32InputTest : public testing::Test {
 protected:
  // One window of this process over the pixels (0, 0) .. (399, 399), made
  // once: creating and destroying windows is slow under Wine.
  static void SetUpTestSuite() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KestovaInputTest";
    RegisterClassW(&cls);
    window_ = CreateWindowExW(WS_EX_TOPMOST, L"KestovaInputTest", L"input test", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400,
                              nullptr, nullptr, cls.hInstance, nullptr);
    pump();
  }
  static void TearDownTestSuite() {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    pump();
  }

  void SetUp() override {
    ASSERT_NE(window_, nullptr);
    // The system's own virtual-screen metrics, handed to the mapping
    // (the indices are <windows.h>'s macros here).
    auto display = std::make_shared<platform::fake::FakeDisplay>();
    for (int m : {SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN}) {
      display->set_system_metric(m, GetSystemMetrics(m));
    }
    input_ = platform::win32::make_win32_input();
    platform::install({display, nullptr, input_});
  }
  void TearDown() override { platform::install({}); }

  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CHAR) chars_.push_back(static_cast<wchar_t>(wp));
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

  static inline HWND window_ = nullptr;
  static inline std::wstring chars_;
  std::shared_ptr<platform::Input> input_;
};

class Win32CursorLands : public Win32InputTest, public testing::WithParamInterface<LandingCase> {};

TEST_P(Win32CursorLands, WhereGetCursorPosReportsIt) {
  ASSERT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1920);
  ASSERT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
  const LandingCase& c = GetParam();
  auto status = inject_event(MouseMove{c.x, c.y}, c.target);
  ASSERT_TRUE(status.ok()) << status.error();
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, c.px);
  EXPECT_EQ(p.y, c.py);
}

INSTANTIATE_TEST_SUITE_P(Points, Win32CursorLands, testing::ValuesIn(kLandingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32InputTest, FindsItsOwnWindowAtItsPixels) {
  EXPECT_EQ(input_->current_process_id(), GetCurrentProcessId());
  auto at = input_->window_from_point(200, 200);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(at->value)), window_);
  EXPECT_EQ(input_->window_process_id(*at), GetCurrentProcessId());
  // Pixel (200, 200) of the whole desktop: the own window.
  EXPECT_TRUE(is_own_window_at(200.0 / 1920, 200.0 / 1080, std::nullopt));
  // Pixel (1000, 600): the desktop, which is not this process's.
  EXPECT_FALSE(is_own_window_at(1000.0 / 1920, 600.0 / 1080, std::nullopt));
}

TEST_F(Win32InputTest, PressOverOwnWindowSendsOnlyTheMove) {
  auto status = inject_event(MouseDown{"left", 0.1, 0.1}, std::nullopt);
  ASSERT_TRUE(status.ok()) << status.error();
  pump();
  // A press that went out would leave the button down: no release follows.
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 192);
  EXPECT_EQ(p.y, 108);
}

TEST_F(Win32InputTest, TextReachesTheFocusedWindow) {
  SetForegroundWindow(window_);
  SetFocus(window_);
  pump();
  if (GetFocus() != window_) GTEST_SKIP() << "the window did not get the keyboard focus here";
  chars_.clear();
  auto status = inject_event(Text{"h\xc3\xa9"}, std::nullopt);
  ASSERT_TRUE(status.ok()) << status.error();
  pump();
  EXPECT_EQ(chars_, L"h\u00e9");
}

}  // namespace
}  // namespace kestova
