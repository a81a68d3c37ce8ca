// Input through SendInput, one INPUT structure per call, and the window
// queries of the own-window rule.
#include "platform/win32/win32_input.h"

#include <windows.h>

namespace kestova::platform::win32 {
namespace {

// Adapts the platform's input and window interface to Win32 without keeping state; window handles
// travel as integers in WindowHandle.
class Win32Input final : public Input {
 public:
  // Each record becomes one INPUT whose time and extra info are zero, so the system stamps the
  // event itself. The result is SendInput's count of inserted events: 1, or 0 when it could not
  // insert the event.
  std::uint32_t send_input(const InputRecord& record) override {
    INPUT input{};
    if (const auto* m = std::get_if<MouseRecord>(&record)) {
      input.type = INPUT_MOUSE;
      input.mi.dx = m->dx;
      input.mi.dy = m->dy;
      input.mi.mouseData = static_cast<DWORD>(m->mouseData);
      input.mi.dwFlags = m->dwFlags;
      input.mi.time = 0;
      input.mi.dwExtraInfo = 0;
    } else {
      // Any record that is not a MouseRecord is taken as a KeyboardRecord.
      const auto& k = std::get<KeyboardRecord>(record);
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = k.wVk;
      input.ki.wScan = k.wScan;
      input.ki.dwFlags = k.dwFlags;
      input.ki.time = 0;
      input.ki.dwExtraInfo = 0;
    }
    return SendInput(1, &input, sizeof(INPUT));
  }

  std::optional<WindowHandle> window_from_point(std::int32_t x, std::int32_t y) override {
    HWND window = WindowFromPoint(POINT{x, y});
    if (!window) return std::nullopt;
    return WindowHandle{reinterpret_cast<std::uintptr_t>(window)};
  }

  std::uint32_t window_process_id(WindowHandle window) override {
    // Starts at 0, so a window the call cannot resolve answers process 0.
    DWORD process_id = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.value)), &process_id);
    return process_id;
  }

  std::uint32_t current_process_id() override { return GetCurrentProcessId(); }
};

}  // namespace

std::shared_ptr<Input> make_win32_input() { return std::make_shared<Win32Input>(); }

}  // namespace kestova::platform::win32
