#pragma once
// Owners for the C handles of Xlib, XRandR and xcb: each frees its handle
// with the library's own call on every path out of a scope, early returns
// included. Only the backend's own sources include it.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <memory>

namespace kestova::platform::x11 {

// Calls `Free` on a handle that is not null.
template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* handle) const {
    if (handle) Free(handle);
  }
};

// A display connection, closed with XCloseDisplay.
using Connection = std::unique_ptr<::Display, FreeWith<&XCloseDisplay>>;

// Memory that Xlib hands out (atom names, property data, keyboard maps).
template <class T>
using XMemory = std::unique_ptr<T, FreeWith<&XFree>>;

using ScreenResources = std::unique_ptr<XRRScreenResources, FreeWith<&XRRFreeScreenResources>>;
using OutputInfo = std::unique_ptr<XRROutputInfo, FreeWith<&XRRFreeOutputInfo>>;
using CrtcInfo = std::unique_ptr<XRRCrtcInfo, FreeWith<&XRRFreeCrtcInfo>>;
using MonitorList = std::unique_ptr<XRRMonitorInfo, FreeWith<&XRRFreeMonitors>>;

// An xcb reply, which the caller frees with free().
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

template <class T>
Reply<T> reply(T* r) {
  return Reply<T>(r);
}

}  // namespace kestova::platform::x11
