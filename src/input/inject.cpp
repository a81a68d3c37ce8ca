#include "input/inject.h"

#include <string_view>

#include "input/coords.h"
#include "input/send_input.h"
#include "input/utf.h"
#include "input/virtual_key.h"
#include "util/utf8.h"

namespace kestova {
namespace {

using platform::KeyboardRecord;
using platform::KeyFlags;
using platform::MouseFlags;
using platform::MouseRecord;

constexpr std::uint32_t kAbsoluteDesk = MouseFlags::kVirtualDesk | MouseFlags::kAbsolute;

enum class Press { Down, Up };

Status send_mouse(AbsolutePoint p, std::uint32_t flags, std::int32_t data = 0) {
  return send_one_input(MouseRecord{p.dx, p.dy, data, flags | kAbsoluteDesk});
}

std::uint32_t button_flag(std::string_view button, Press press) {
  if (button == "right") return press == Press::Down ? MouseFlags::kRightDown : MouseFlags::kRightUp;
  if (button == "middle") return press == Press::Down ? MouseFlags::kMiddleDown : MouseFlags::kMiddleUp;
  return press == Press::Down ? MouseFlags::kLeftDown : MouseFlags::kLeftUp;
}

Status send_unicode(std::uint16_t unit, Press press) {
  const std::uint32_t flags = KeyFlags::kUnicode | (press == Press::Up ? KeyFlags::kKeyUp : 0);
  return send_one_input(KeyboardRecord{0, unit, flags});
}

Status mouse_down(const MouseDown& e, const TargetArea& target) {
  if (auto s = send_mouse(to_absolute_coords(e.x, e.y, target), MouseFlags::kMove); !s) return s;
  // A press over the agent's own windows is dropped; the move stays.
  if (is_own_window_at(e.x, e.y, target)) return {};
  return send_mouse(to_absolute_coords(e.x, e.y, target), button_flag(e.button, Press::Down));
}

Status mouse_up(const MouseUp& e, const TargetArea& target) {
  // Not checked against own windows: a release must never be lost, or a
  // button pressed elsewhere would stay down.
  return send_mouse(to_absolute_coords(e.x, e.y, target), button_flag(e.button, Press::Up));
}

Status mouse_wheel(const MouseWheel& e, const TargetArea& target) {
  if (auto s = send_mouse(to_absolute_coords(e.x, e.y, target), MouseFlags::kMove); !s) return s;
  if (is_own_window_at(e.x, e.y, target)) return {};
  const AbsolutePoint p = to_absolute_coords(e.x, e.y, target);
  // Only the sign counts: one notch per axis. A positive deltaY scrolls the
  // page down, which is a wheel turned towards the user (negative).
  if (e.deltaY != 0) {
    auto s = send_mouse(p, MouseFlags::kWheel, e.deltaY < 0 ? platform::kWheelDelta : -platform::kWheelDelta);
    if (!s) return s;
  }
  if (e.deltaX != 0) {
    auto s = send_mouse(p, MouseFlags::kHWheel, e.deltaX > 0 ? platform::kWheelDelta : -platform::kWheelDelta);
    if (!s) return s;
  }
  return {};
}

// A printable character is typed as itself; everything else, and anything
// with Ctrl or Meta held (shortcuts), goes out as a virtual key.
template <class K>
Status key(const K& e, Press press) {
  if (!e.ctrlKey && !e.metaKey) {
    const auto chars = utf8_scalar_values(e.key);
    if (chars.size() == 1 && chars[0] >= 0x20 && !(chars[0] >= 0x7F && chars[0] <= 0x9F)) {
      for (std::uint16_t unit : utf16_units(chars[0])) {
        if (auto s = send_unicode(unit, press); !s) return s;
      }
      return {};
    }
  }
  const auto vk = code_to_virtual_key(e.code);
  if (!vk) return {};
  return send_one_input(KeyboardRecord{*vk, 0, press == Press::Up ? KeyFlags::kKeyUp : 0});
}

Status text(const Text& e) {
  for (char32_t c : utf8_scalar_values(e.text)) {
    for (std::uint16_t unit : utf16_units(c)) {
      if (auto s = send_unicode(unit, Press::Down); !s) return s;
      if (auto s = send_unicode(unit, Press::Up); !s) return s;
    }
  }
  return {};
}

struct Injector {
  const TargetArea& target;
  Status operator()(const MouseMove& e) const {
    return send_mouse(to_absolute_coords(e.x, e.y, target), MouseFlags::kMove);
  }
  Status operator()(const MouseDown& e) const { return mouse_down(e, target); }
  Status operator()(const MouseUp& e) const { return mouse_up(e, target); }
  Status operator()(const MouseWheel& e) const { return mouse_wheel(e, target); }
  Status operator()(const KeyDown& e) const { return key(e, Press::Down); }
  Status operator()(const KeyUp& e) const { return key(e, Press::Up); }
  Status operator()(const Text& e) const { return text(e); }
};

}  // namespace

Status inject_event(const RemoteInputEvent& event, const TargetArea& target) {
  return std::visit(Injector{target}, event);
}

Status inject_input(InputTarget& target, const RemoteInputEvent& event) {
  const TargetArea area = target.area.copy();
  return inject_event(event, area);
}

}  // namespace kestova
