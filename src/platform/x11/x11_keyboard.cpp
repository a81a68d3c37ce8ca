#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>

#include "platform/x11/x11_handles.h"

namespace kestova::platform::x11 {

X11Keyboard::X11Keyboard(Display* display) : display_(display) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor)) {
    xkb_event_ = event;
    // Told of every keymap change, so that a new layout is read again.
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
  }
  find_spare_keys();
  read_layout();
}

X11Keyboard::~X11Keyboard() {
  for (SpareKey& s : spares_) {
    if (s.down) XTestFakeKeyEvent(display_, s.code, False, CurrentTime);
    if (s.sym != NoSymbol) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display_, s.code, 2, none, 1);
    }
  }
  XSync(display_, False);
}

bool X11Keyboard::press_key(KeySym sym, bool press) {
  drain_notifications();
  if (auto key = layout_key(sym)) {
    fake_key(key->code, press);
    return true;
  }
  SpareKey* spare = spare_for(sym);
  if (!spare) return false;
  spare->down = press;
  fake_key(spare->code, press);
  return true;
}

bool X11Keyboard::type_character(KeySym sym, bool press) {
  drain_notifications();
  if (!press) {
    // The key it went down with; a release without a press lifts the key
    // that would have typed it.
    if (auto it = held_.find(sym); it != held_.end()) {
      const KeyCode code = it->second;
      held_.erase(it);
      for (SpareKey& s : spares_) {
        if (s.code == code) s.down = false;
      }
      fake_key(code, false);
      return true;
    }
  }
  if (auto key = layout_key(sym)) {
    // Only where the modifiers held select exactly the layout's level (no
    // Lock, no third level, the first group); otherwise a spare key, which
    // carries the keysym on both levels.
    const unsigned state = modifier_state();
    const bool shifted = state & ShiftMask;
    const bool plain = !(state & (LockMask | Mod5Mask)) && XkbGroupForCoreState(state) == 0;
    const auto shift = layout_key(XK_Shift_L);
    if (plain && (key->level == 0 ? !shifted : (shifted || shift))) {
      if (press) {
        const bool add_shift = key->level == 1 && !shifted;
        if (add_shift) fake_key(shift->code, true);
        fake_key(key->code, true);
        if (add_shift) fake_key(shift->code, false);
        held_[sym] = key->code;
      } else {
        fake_key(key->code, false);
      }
      return true;
    }
  }
  SpareKey* spare = spare_for(sym);
  if (!spare) return false;
  spare->down = press;
  if (press) held_[sym] = spare->code;
  fake_key(spare->code, press);
  return true;
}

void X11Keyboard::fake_key(KeyCode code, bool press) {
  const Clock::time_point now = Clock::now();
  if (!burst_start_ || now - last_event_ > kBurstGap) burst_start_ = now;
  last_event_ = now;
  if (press) {
    for (SpareKey& s : spares_) {
      if (s.code == code) s.last_press = now;
    }
  }
  XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
  XSync(display_, False);
}

unsigned X11Keyboard::modifier_state() {
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return mask;
}

void X11Keyboard::find_spare_keys() {
  int min = 0, max = 0;
  XDisplayKeycodes(display_, &min, &max);
  int per = 0;
  const XMemory<KeySym> owned(XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per));
  if (!owned) return;
  const KeySym* map = owned.get();
  // The lowest keycode is left alone: XKB clients were seen to keep reading
  // its previous keysym after it was remapped.
  for (int code = max; code > min && spares_.size() < kMaxSpareKeys; --code) {
    bool unused = true;
    for (int i = 0; i < per; ++i) unused = unused && map[(code - min) * per + i] == NoSymbol;
    if (unused) spares_.push_back(SpareKey{static_cast<KeyCode>(code), NoSymbol, false, 0, std::nullopt});
  }
}

bool X11Keyboard::is_spare(KeyCode code) const {
  return std::any_of(spares_.begin(), spares_.end(), [&](const SpareKey& s) { return s.code == code; });
}

// The first two keysyms of every key but the spare ones: the first group's
// plain and shifted levels. The first key found for a keysym wins, a plain
// level before a shifted one.
void X11Keyboard::read_layout() {
  layout_.clear();
  layout_stale_ = false;
  int min = 0, max = 0;
  XDisplayKeycodes(display_, &min, &max);
  int per = 0;
  const XMemory<KeySym> owned(XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per));
  if (!owned) return;
  const KeySym* map = owned.get();
  for (int level = 0; level < std::min(per, 2); ++level) {
    for (int code = min; code <= max; ++code) {
      if (is_spare(static_cast<KeyCode>(code))) continue;
      const KeySym sym = map[(code - min) * per + level];
      if (sym == NoSymbol) continue;
      layout_.try_emplace(sym, LayoutKey{static_cast<KeyCode>(code), level});
    }
  }
}

// Keymap notifications that are not about our own spare keys mean that the
// layout changed: it is read again before the next key.
void X11Keyboard::drain_notifications() {
  while (XPending(display_) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (xkb_event_ < 0 || ev.type != xkb_event_) continue;
    const auto& any = reinterpret_cast<const XkbAnyEvent&>(ev);
    if (any.xkb_type != XkbMapNotify) continue;
    const auto& map = reinterpret_cast<const XkbMapNotifyEvent&>(ev);
    bool ours = map.num_key_syms > 0 && (map.changed & ~(XkbKeySymsMask | XkbKeyTypesMask)) == 0;
    for (int i = 0; ours && i < map.num_key_syms; ++i) {
      ours = is_spare(static_cast<KeyCode>(map.first_key_sym + i));
    }
    if (!ours) layout_stale_ = true;
  }
  if (layout_stale_) read_layout();
}

std::optional<X11Keyboard::LayoutKey> X11Keyboard::layout_key(KeySym sym) {
  auto it = layout_.find(sym);
  if (it == layout_.end()) return std::nullopt;
  return it->second;
}

// The spare keycode that types sym: the one already mapped to it, or the
// least recently used one (released keys first), remapped once the waits
// described in the header have passed.
X11Keyboard::SpareKey* X11Keyboard::spare_for(KeySym sym) {
  SpareKey* pick = nullptr;
  for (SpareKey& s : spares_) {
    if (s.sym == sym) {
      s.last_use = ++tick_;
      return &s;
    }
    if (!pick || (pick->down && !s.down) || (pick->down == s.down && s.last_use < pick->last_use)) pick = &s;
  }
  if (!pick) return nullptr;
  Clock::time_point ready = Clock::now();
  if (burst_start_ && ready - last_event_ <= kBurstGap) ready = std::max(ready, *burst_start_ + kSettle);
  if (pick->last_press) ready = std::max(ready, *pick->last_press + kReuse);
  std::this_thread::sleep_until(ready);
  if (pick->down) fake_key(pick->code, false);
  std::erase_if(held_, [&](const auto& entry) { return entry.second == pick->code; });
  KeySym syms[2] = {sym, sym};  // the same with and without Shift
  XChangeKeyboardMapping(display_, pick->code, 2, syms, 1);
  XSync(display_, False);
  pick->sym = sym;
  pick->down = false;
  pick->last_use = ++tick_;
  return pick;
}

}  // namespace kestova::platform::x11
