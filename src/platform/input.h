#pragma once
// Input services, shaped after SendInput (one record per call),
// WindowFromPoint, GetWindowThreadProcessId and GetCurrentProcessId.
#include <cstdint>
#include <optional>
#include <variant>

namespace kestova::platform {

// MOUSEINPUT as the agent fills it (time and dwExtraInfo are always 0).
// mouseData carries a signed wheel amount (+120 or -120 for one notch).
struct MouseRecord {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::int32_t mouseData = 0;
  std::uint32_t dwFlags = 0;
  bool operator==(const MouseRecord&) const = default;
};

// KEYBDINPUT as the agent fills it (time and dwExtraInfo are always 0).
struct KeyboardRecord {
  std::uint16_t wVk = 0;
  std::uint16_t wScan = 0;
  std::uint32_t dwFlags = 0;
  bool operator==(const KeyboardRecord&) const = default;
};

using InputRecord = std::variant<MouseRecord, KeyboardRecord>;

// dwFlags of a mouse record: the values of the MOUSEEVENTF_* constants
// (named apart from them: <windows.h> defines those as macros, and X11's
// headers define some of the bare names).
struct MouseFlags {
  static constexpr std::uint32_t kMove = 0x0001;
  static constexpr std::uint32_t kLeftDown = 0x0002;
  static constexpr std::uint32_t kLeftUp = 0x0004;
  static constexpr std::uint32_t kRightDown = 0x0008;
  static constexpr std::uint32_t kRightUp = 0x0010;
  static constexpr std::uint32_t kMiddleDown = 0x0020;
  static constexpr std::uint32_t kMiddleUp = 0x0040;
  static constexpr std::uint32_t kWheel = 0x0800;
  static constexpr std::uint32_t kHWheel = 0x1000;
  static constexpr std::uint32_t kVirtualDesk = 0x4000;
  static constexpr std::uint32_t kAbsolute = 0x8000;
};

// One wheel notch in mouseData (WHEEL_DELTA).
inline constexpr std::int32_t kWheelDelta = 120;

// dwFlags of a keyboard record: the values of the KEYEVENTF_* constants.
struct KeyFlags {
  static constexpr std::uint32_t kExtendedKey = 0x0001;
  static constexpr std::uint32_t kKeyUp = 0x0002;
  static constexpr std::uint32_t kUnicode = 0x0004;
  static constexpr std::uint32_t kScanCode = 0x0008;
};

struct WindowHandle {
  std::uint64_t value = 0;
};

class Input {
 public:
  virtual ~Input() = default;
  // SendInput with one record; answers how many records were accepted (0 or 1).
  virtual std::uint32_t send_input(const InputRecord& record) = 0;
  // WindowFromPoint, in virtual-desktop pixels; none when no window is there.
  virtual std::optional<WindowHandle> window_from_point(std::int32_t x, std::int32_t y) = 0;
  // GetWindowThreadProcessId's process id; 0 when unknown.
  virtual std::uint32_t window_process_id(WindowHandle window) = 0;
  // GetCurrentProcessId.
  virtual std::uint32_t current_process_id() = 0;
};

}  // namespace kestova::platform
