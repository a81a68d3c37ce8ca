#pragma once
// One window of the desktop host, addressed by label. Positions and sizes are
// physical pixels of the virtual desktop. Every operation runs on the main
// thread and answers success or the host's error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace kestova::host {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Kinds of user-attention request. "No kind" (std::nullopt) cancels a pending
// request.
enum class Attention { Critical, Informational };

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  virtual Status set_always_on_top(bool on_top) = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_title(std::string_view title) = 0;
  virtual Status request_user_attention(std::optional<Attention> kind) = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_minimized() = 0;
};

}  // namespace kestova::host
