// Input records replayed through XTest, and window queries over the window
// stack. Mouse positions arrive in the 0..65535 space of the whole virtual
// desktop, which on X is the root window. Characters are typed with the
// layout's own keys where it has them and through spare keycodes remapped
// to the character's keysym otherwise (x11_keyboard.h), so any character can
// be typed whatever the keyboard layout.
#include "platform/x11/x11_input.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/x11/x11_handles.h"
#include "platform/x11/x11_keyboard.h"
#include "platform/x11/x11_keysyms.h"

namespace kestova::platform::x11 {
namespace {

class X11Input final : public Input {
 public:
  X11Input(Connection display, xcb_atom_t net_wm_pid, bool shape)
      : connection_(std::move(display)),
        display_(connection_.get()),
        conn_(XGetXCBConnection(display_)),
        root_(DefaultRootWindow(display_)),
        net_wm_pid_(net_wm_pid),
        shape_(shape),
        keyboard_(std::make_unique<X11Keyboard>(display_)) {}

  ~X11Input() override {
    keyboard_.reset();  // gives its spare keys back over the connection
  }

  std::uint32_t send_input(const InputRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto* m = std::get_if<MouseRecord>(&record)) return mouse(*m);
    return keyboard(std::get<KeyboardRecord>(record));
  }

  std::optional<WindowHandle> window_from_point(std::int32_t x, std::int32_t y) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto hit = child_at(root_, x, y);
    if (!hit) return std::nullopt;
    // Under a window manager the top-level window is its frame; the
    // application's window, which carries the process id, lies inside.
    Hit at = *hit;
    for (int depth = 0; depth < 4 && !process_id_of(at.window); ++depth) {
      auto inner = child_at(at.window, at.x, at.y);
      if (!inner) break;
      at = *inner;
    }
    if (process_id_of(at.window)) return WindowHandle{at.window};
    return WindowHandle{hit->window};
  }

  std::uint32_t window_process_id(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return process_id_of(static_cast<xcb_window_t>(window.value)).value_or(0);
  }

  std::uint32_t current_process_id() override { return static_cast<std::uint32_t>(getpid()); }

 private:
  struct Hit {
    xcb_window_t window;
    std::int32_t x, y;  // the point relative to the window
  };

  // --- mouse -------------------------------------------------------------

  std::uint32_t mouse(const MouseRecord& r) {
    if (r.dwFlags & MouseFlags::kMove) {
      if (r.dwFlags & MouseFlags::kAbsolute) {
        auto geometry = reply(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, root_), nullptr));
        if (!geometry) return 0;
        XTestFakeMotionEvent(display_, DefaultScreen(display_), to_pixel(r.dx, geometry->width),
                             to_pixel(r.dy, geometry->height), CurrentTime);
      } else {
        XTestFakeRelativeMotionEvent(display_, r.dx, r.dy, CurrentTime);
      }
    }
    // In the order Windows applies the flags of one record.
    constexpr struct {
      std::uint32_t flag;
      unsigned button;
      Bool press;
    } kButtons[] = {
        {MouseFlags::kLeftDown, 1, True}, {MouseFlags::kLeftUp, 1, False},    {MouseFlags::kRightDown, 3, True},
        {MouseFlags::kRightUp, 3, False}, {MouseFlags::kMiddleDown, 2, True}, {MouseFlags::kMiddleUp, 2, False},
    };
    for (const auto& b : kButtons) {
      if (r.dwFlags & b.flag) XTestFakeButtonEvent(display_, b.button, b.press, CurrentTime);
    }
    // mouseData carries a signed amount; each notch of 120 is one click of
    // the wheel buttons (4 up, 5 down, 6 left, 7 right).
    const std::int32_t amount = r.mouseData;
    if (r.dwFlags & MouseFlags::kWheel) turn_wheel(amount, 4, 5);
    if (r.dwFlags & MouseFlags::kHWheel) turn_wheel(amount, 7, 6);
    XSync(display_, False);
    return 1;
  }

  // 0..65535 onto the pixels 0 .. size - 1.
  static int to_pixel(std::int32_t absolute, std::uint16_t size) {
    const double pixel = std::round(static_cast<double>(absolute) * size / 65535.0);
    if (pixel < 0) return 0;
    if (pixel > size - 1) return size - 1;
    return static_cast<int>(pixel);
  }

  void turn_wheel(std::int32_t amount, unsigned positive, unsigned negative) {
    const unsigned button = amount > 0 ? positive : negative;
    for (std::int32_t n = std::abs(amount / kWheelDelta); n > 0; --n) {
      XTestFakeButtonEvent(display_, button, True, CurrentTime);
      XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
  }

  // --- keyboard ----------------------------------------------------------

  std::uint32_t keyboard(const KeyboardRecord& r) {
    const bool press = !(r.dwFlags & KeyFlags::kKeyUp);
    if (r.dwFlags & KeyFlags::kUnicode) return unicode(r.wScan, press);
    // The agent never sends scan codes; there is no table to map them.
    if (r.dwFlags & KeyFlags::kScanCode) return 0;
    const auto sym = keysym_for_virtual_key(r.wVk);
    // Like SendInput, a code that names no key is accepted and does nothing.
    if (!sym) return 1;
    return keyboard_->press_key(*sym, press) ? 1 : 0;
  }

  // One UTF-16 code unit; a character outside the Basic Multilingual Plane
  // arrives as its high surrogate, then its low one, in two records.
  std::uint32_t unicode(std::uint16_t unit, bool press) {
    std::optional<std::uint16_t>& high = pending_high_[press ? 0 : 1];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high = unit;
      return 1;
    }
    char32_t c = unit;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      c = high ? 0x10000 + ((char32_t{*high} - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD;
    }
    high.reset();
    return keyboard_->type_character(keysym_for_character(c), press) ? 1 : 0;
  }

  // --- windows -------------------------------------------------------------

  // The topmost viewable child of parent at the point (relative to parent)
  // that takes input there. Queries go through xcb so that a window that
  // vanished meanwhile answers an error reply instead of an X error.
  std::optional<Hit> child_at(xcb_window_t parent, std::int32_t x, std::int32_t y) {
    auto tree = reply(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, parent), nullptr));
    if (!tree) return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
    std::vector<xcb_get_geometry_cookie_t> geometries(count);
    for (int i = 0; i < count; ++i) {
      attributes[i] = xcb_get_window_attributes(conn_, children[i]);
      geometries[i] = xcb_get_geometry(conn_, children[i]);
    }
    std::optional<Hit> found;
    // Children come bottom to top; every reply is collected so none is left
    // waiting in the connection.
    for (int i = count - 1; i >= 0; --i) {
      auto a = reply(xcb_get_window_attributes_reply(conn_, attributes[i], nullptr));
      auto g = reply(xcb_get_geometry_reply(conn_, geometries[i], nullptr));
      if (found || !a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const std::int64_t left = g->x, top = g->y;
      const std::int64_t outer_w = std::int64_t{g->width} + 2 * g->border_width;
      const std::int64_t outer_h = std::int64_t{g->height} + 2 * g->border_width;
      if (x < left || y < top || x >= left + outer_w || y >= top + outer_h) continue;
      const auto inner_x = static_cast<std::int32_t>(x - left - g->border_width);
      const auto inner_y = static_cast<std::int32_t>(y - top - g->border_width);
      if (!takes_input_at(children[i], inner_x, inner_y)) continue;
      found = Hit{children[i], inner_x, inner_y};
    }
    return found;
  }

  // Click-through windows have an input shape that leaves the point out.
  bool takes_input_at(xcb_window_t window, std::int32_t x, std::int32_t y) {
    if (!shape_) return true;
    auto rects = reply(
        xcb_shape_get_rectangles_reply(conn_, xcb_shape_get_rectangles(conn_, window, XCB_SHAPE_SK_INPUT), nullptr));
    if (!rects) return true;
    const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(rects.get());
    const int n = xcb_shape_get_rectangles_rectangles_length(rects.get());
    for (int i = 0; i < n; ++i) {
      if (x >= r[i].x && y >= r[i].y && x < r[i].x + r[i].width && y < r[i].y + r[i].height) return true;
    }
    return false;
  }

  std::optional<std::uint32_t> process_id_of(xcb_window_t window) {
    if (net_wm_pid_ == XCB_ATOM_NONE) return std::nullopt;
    auto prop = reply(xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!prop || prop->format != 32 || xcb_get_property_value_length(prop.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(prop.get()));
  }

  Connection connection_;
  Display* display_;
  xcb_connection_t* conn_;
  xcb_window_t root_;
  xcb_atom_t net_wm_pid_;
  bool shape_;
  std::mutex mutex_;
  std::unique_ptr<X11Keyboard> keyboard_;
  std::optional<std::uint16_t> pending_high_[2];  // for down, for up
};

}  // namespace

Result<std::shared_ptr<Input>> make_x11_input() {
  Connection display(XOpenDisplay(nullptr));
  if (!display) return error("cannot open the X display");
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display.get(), &event_base, &error_base, &major, &minor)) {
    return error("the X server has no XTEST extension");
  }
  xcb_connection_t* conn = XGetXCBConnection(display.get());
  auto atom = reply(xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, 11, "_NET_WM_PID"), nullptr));
  const xcb_atom_t net_wm_pid = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(conn, &xcb_shape_id);
  return std::shared_ptr<Input>(std::make_shared<X11Input>(std::move(display), net_wm_pid, shape && shape->present));
}

}  // namespace kestova::platform::x11
