#include "host/qt/xcb_ops.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <xcb/xcb.h>

namespace kestova::host::qt::xcb {
namespace {

xcb_connection_t* connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  xcb_atom_t a = reply->atom;
  std::free(reply);
  return a;
}

xcb_window_t root_of(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

}  // namespace

bool available() { return connection() != nullptr; }

void move(std::uint32_t window, std::int32_t x, std::int32_t y) {
  auto* c = connection();
  if (!c) return;
  const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(c);
}

void resize(std::uint32_t window, std::uint32_t width, std::uint32_t height) {
  auto* c = connection();
  if (!c) return;
  const std::uint32_t values[] = {width, height};
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(c);
}

void set_wm_state(std::uint32_t window, const char* state_atom, bool on) {
  auto* c = connection();
  if (!c) return;
  const xcb_atom_t net_wm_state = atom(c, "_NET_WM_STATE");
  const xcb_atom_t state = atom(c, state_atom);
  // The property, kept in step for windows no window manager looks after.
  auto cookie = xcb_get_property(c, 0, window, net_wm_state, XCB_ATOM_ATOM, 0, 64);
  if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply) / 4;
    std::vector<xcb_atom_t> kept;
    bool present = false;
    for (int i = 0; i < n; ++i) {
      if (atoms[i] == state) present = true;
      else kept.push_back(atoms[i]);
    }
    std::free(reply);
    if (on) kept.push_back(state);
    if (present != on) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, net_wm_state, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(kept.size()), kept.data());
    }
  }
  // The request to a running window manager (EWMH _NET_WM_STATE message).
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = net_wm_state;
  event.data.data32[0] = on ? 1 : 0;
  event.data.data32[1] = state;
  event.data.data32[3] = 1;
  xcb_send_event(c, 0, root_of(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

void set_urgency(std::uint32_t window, bool on) {
  auto* c = connection();
  if (!c) return;
  constexpr std::uint32_t kUrgency = 1u << 8;
  std::uint32_t hints[9] = {};
  auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9);
  if (auto* reply = xcb_get_property_reply(c, cookie, nullptr)) {
    const int len = std::min(xcb_get_property_value_length(reply), static_cast<int>(sizeof hints));
    std::memcpy(hints, xcb_get_property_value(reply), static_cast<std::size_t>(std::max(len, 0)));
    std::free(reply);
  }
  hints[0] = on ? (hints[0] | kUrgency) : (hints[0] & ~kUrgency);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
  xcb_flush(c);
}

void flush() {
  if (auto* c = connection()) xcb_flush(c);
}

}  // namespace kestova::host::qt::xcb
