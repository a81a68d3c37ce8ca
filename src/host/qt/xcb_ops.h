#pragma once
// Direct X11 window requests where Qt's own calls are not exact enough: exact
// physical geometry, the skip-taskbar state (Qt rewrites _NET_WM_STATE on
// every show) and the attention request and its cancellation.
#include <cstdint>

namespace kestova::host::qt::xcb {

bool available();
void move(std::uint32_t window, std::int32_t x, std::int32_t y);
void resize(std::uint32_t window, std::uint32_t width, std::uint32_t height);
// Adds or removes one _NET_WM_STATE atom: the property for an unmanaged
// window, and the window manager's client message for a managed one.
void set_wm_state(std::uint32_t window, const char* state_atom, bool on);
// ICCCM urgency hint in WM_HINTS.
void set_urgency(std::uint32_t window, bool on);
void flush();

}  // namespace kestova::host::qt::xcb
