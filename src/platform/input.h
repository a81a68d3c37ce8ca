#pragma once
// Input services, shaped after SendInput (one record per call),
// WindowFromPoint, GetWindowThreadProcessId and GetCurrentProcessId.
#include <cstdint>
#include <optional>
#include <variant>

namespace kestova::platform {

// MOUSEINPUT as the agent fills it.
struct MouseRecord {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint32_t mouseData = 0;
  std::uint32_t dwFlags = 0;
  bool operator==(const MouseRecord&) const = default;
};

// KEYBDINPUT as the agent fills it.
struct KeyboardRecord {
  std::uint16_t wVk = 0;
  std::uint16_t wScan = 0;
  std::uint32_t dwFlags = 0;
  bool operator==(const KeyboardRecord&) const = default;
};

using InputRecord = std::variant<MouseRecord, KeyboardRecord>;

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
