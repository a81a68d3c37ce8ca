#pragma once
// Keys pressed through XTest so that every X client reads the intended
// keysym. Includes Xlib, so only the backend's own sources include it.
//
// An Xlib client reads a key's keysym from its own copy of the keymap when it
// handles the KeyPress, not when the server sent it. Two ways of losing a
// character follow from that, and this class avoids both:
//  - A client that loads its keymap lazily (at its first key lookup, the
//    default of Xlib) asks for keymap notifications only after that first
//    lookup, and its request reaches the server once its event queue has run
//    dry. A keycode remapped in between stays stale in that client for good.
//  - A client that is still behind reads a remapped keycode with the new
//    keysym, not the one it had when the key was pressed.
// So characters of the keyboard's own layout are typed with their own keys
// (with Shift where the layout puts them on the second level) and never
// remap anything; only other characters take a spare keycode, which keeps
// its keysym as long as possible (least recently used first), is remapped
// only some time after its last press, and never within the first moments
// of a burst of typing.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestova::platform::x11 {

class X11Keyboard {
 public:
  using Clock = std::chrono::steady_clock;

  // No remap within this long after the first key event of a burst: a
  // client that loaded its keymap at that event asks for notifications by
  // then.
  static constexpr std::chrono::milliseconds kSettle{50};
  // Key events closer together than this belong to one burst.
  static constexpr std::chrono::milliseconds kBurstGap{1000};
  // A spare keycode keeps its keysym at least this long after its last press.
  static constexpr std::chrono::milliseconds kReuse{100};
  static constexpr std::size_t kMaxSpareKeys = 64;

  explicit X11Keyboard(Display* display);
  ~X11Keyboard();  // releases held spare keys and clears their mapping
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // The key of a virtual-key record: pressed as it is, with whatever
  // modifiers are held. False when no key can carry the keysym.
  bool press_key(KeySym sym, bool press);
  // A typed character: its keysym whatever modifiers are held.
  bool type_character(KeySym sym, bool press);

 private:
  struct LayoutKey {
    KeyCode code = 0;
    int level = 0;  // 0: plain, 1: with Shift
  };
  struct SpareKey {
    KeyCode code = 0;
    KeySym sym = NoSymbol;
    bool down = false;
    std::uint64_t last_use = 0;
    std::optional<Clock::time_point> last_press;
  };

  void find_spare_keys();
  void read_layout();
  void drain_notifications();
  std::optional<LayoutKey> layout_key(KeySym sym);
  bool is_spare(KeyCode code) const;
  SpareKey* spare_for(KeySym sym);
  void fake_key(KeyCode code, bool press);
  unsigned modifier_state();

  Display* display_;
  int xkb_event_ = -1;  // the XKB event code; -1 without XKB
  std::vector<SpareKey> spares_;
  std::unordered_map<KeySym, LayoutKey> layout_;
  bool layout_stale_ = false;
  // The key each character went down with, so its release lifts that key.
  std::unordered_map<KeySym, KeyCode> held_;
  std::uint64_t tick_ = 0;
  std::optional<Clock::time_point> burst_start_;
  Clock::time_point last_event_{};
};

}  // namespace kestova::platform::x11
