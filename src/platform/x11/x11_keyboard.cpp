#include "platform/x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>
#include <tuple>
#include <vector>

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
    if (s.syms[0] != NoSymbol || s.syms[1] != NoSymbol) {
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
  if (!press) {
    // The spare key that carries it; none is down otherwise, and a release
    // of a key that is up changes nothing.
    for (SpareKey& s : spares_) {
      if (s.syms[0] == sym && s.syms[1] == sym) {
        s.down = false;
        fake_key(s.code, false);
      }
    }
    return true;
  }
  const auto slot = spare_for(sym, Levels::kBoth);
  if (!slot) return false;
  press_spare(*slot);
  return true;
}

bool X11Keyboard::type_character(KeySym sym, bool press) {
  drain_notifications();
  if (!press) {
    // The key it went down with; a release without a press lifts the
    // layout's key that would have typed it.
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
    // Only where the modifiers held select exactly the layout's level;
    // otherwise a spare key, which carries the keysym on both levels.
    const unsigned state = modifier_state();
    const bool shifted = state & ShiftMask;
    const bool plain = spare_levels(state) != Levels::kBoth;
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
  if (!press) {
    // No spare key went down with it: a release of a key that is up
    // changes nothing.
    return true;
  }
  const auto slot = spare_for(sym, spare_levels(modifier_state()));
  if (!slot) return false;
  press_spare(*slot);
  held_[sym] = slot->key->code;
  return true;
}

// Where the modifiers select exactly a key's plain or shifted level (no
// Lock, no third level, the first group), a spare key carries one character
// on each level; otherwise the character takes both levels of one.
X11Keyboard::Levels X11Keyboard::spare_levels(unsigned state) {
  const bool plain = !(state & (LockMask | Mod5Mask)) && XkbGroupForCoreState(state) == 0;
  if (!plain) return Levels::kBoth;
  return (state & ShiftMask) ? Levels::kShifted : Levels::kPlain;
}

// Presses the spare key, with Shift around the press where the slot needs
// it, and notes the press on the levels that a client reads it with.
void X11Keyboard::press_spare(const Slot& slot) {
  SpareKey& key = *slot.key;
  const auto shift = slot.add_shift ? layout_key(XK_Shift_L) : std::nullopt;
  if (shift) fake_key(shift->code, true);
  fake_key(key.code, true);
  if (shift) fake_key(shift->code, false);
  const Clock::time_point now = Clock::now();
  for (int level = 0; level < 2; ++level) {
    if (slot.level == level || slot.level == kBothLevels) key.last_press[level] = now;
  }
  key.down = true;
}

void X11Keyboard::fake_key(KeyCode code, bool press) {
  const Clock::time_point now = Clock::now();
  if (!burst_start_ || now - last_event_ > kBurstGap) burst_start_ = now;
  last_event_ = now;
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
    if (!unused) continue;
    SpareKey spare;
    spare.code = static_cast<KeyCode>(code);
    spares_.push_back(spare);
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

// The spare level that types sym: one already mapped to it, or the one that
// becomes free first (released keys first, then the earliest free, without
// an added Shift before with one, then the least recently used), remapped
// once the waits described in the header have passed. Typing waits here
// until then.
std::optional<X11Keyboard::Slot> X11Keyboard::spare_for(KeySym sym, Levels levels) {
  const bool has_shift = layout_key(XK_Shift_L).has_value();
  struct Choice {
    int level;
    bool add_shift;
  };
  std::vector<Choice> choices;
  switch (levels) {
    case Levels::kPlain:
      choices.push_back({0, false});
      if (has_shift) choices.push_back({1, true});
      break;
    case Levels::kShifted: choices.push_back({1, false}); break;
    case Levels::kBoth: choices.push_back({kBothLevels, false}); break;
  }
  const auto carries = [&](const SpareKey& s, int level) {
    return level == kBothLevels ? s.syms[0] == sym && s.syms[1] == sym : s.syms[level] == sym;
  };
  const auto mark_use = [&](SpareKey& s, int level) {
    ++tick_;
    for (int l = 0; l < 2; ++l) {
      if (level == l || level == kBothLevels) s.last_use[l] = tick_;
    }
  };
  for (const Choice& c : choices) {
    for (SpareKey& s : spares_) {
      if (carries(s, c.level)) {
        mark_use(s, c.level);
        return Slot{&s, c.level, c.add_shift};
      }
    }
  }
  // When a level may take a new keysym, and how recently it was used.
  const auto free_at = [](const SpareKey& s, int level) {
    Clock::time_point at{};
    for (int l = 0; l < 2; ++l) {
      if ((level == l || level == kBothLevels) && s.last_press[l]) at = std::max(at, *s.last_press[l] + kReuse);
    }
    return at;
  };
  const auto used = [](const SpareKey& s, int level) {
    return level == kBothLevels ? std::max(s.last_use[0], s.last_use[1]) : s.last_use[level];
  };
  // Every level that is free already counts as free now.
  const Clock::time_point now = Clock::now();
  Slot pick;
  Clock::time_point pick_free{};
  const auto rank = [&](const SpareKey& s, int level, bool add_shift, Clock::time_point at) {
    return std::make_tuple(s.down, at, add_shift, used(s, level));
  };
  for (SpareKey& s : spares_) {
    for (const Choice& c : choices) {
      const Clock::time_point at = std::max(now, free_at(s, c.level));
      if (!pick.key || rank(s, c.level, c.add_shift, at) < rank(*pick.key, pick.level, pick.add_shift, pick_free)) {
        pick = Slot{&s, c.level, c.add_shift};
        pick_free = at;
      }
    }
  }
  if (!pick.key) return std::nullopt;
  SpareKey& key = *pick.key;
  Clock::time_point ready = pick_free;
  if (burst_start_ && now - last_event_ <= kBurstGap) ready = std::max(ready, *burst_start_ + kSettle);
  std::this_thread::sleep_until(ready);
  if (key.down) {
    fake_key(key.code, false);
    key.down = false;
  }
  std::erase_if(held_, [&](const auto& entry) { return entry.second == key.code; });
  KeySym syms[2] = {key.syms[0], key.syms[1]};
  if (pick.level != 1) syms[0] = sym;
  if (pick.level != 0) syms[1] = sym;
  if (syms[0] == NoSymbol) syms[0] = sym;  // never a shifted keysym alone
  XChangeKeyboardMapping(display_, key.code, 2, syms, 1);
  XSync(display_, False);
  key.syms[0] = syms[0];
  key.syms[1] = syms[1];
  mark_use(key, pick.level);
  return pick;
}

}  // namespace kestova::platform::x11
