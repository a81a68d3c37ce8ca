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
// remap anything. Only other characters take a spare keycode, whose plain
// and shifted levels each carry one character. A level keeps its keysym as
// long as possible (least recently used first), is remapped only once every
// client has had time to read its last press, even one that stopped reading
// for a while (kReuse), and never within the first moments of a burst of
// typing. When no level is free yet, the typing call waits for the first one
// to become free (at most kReuse), so the keys go out in order and each
// call's outcome is known when it returns.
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
  // A level of a spare keycode keeps its keysym at least this long after its
  // last press: a client that stopped reading for up to a second (a busy
  // application) reads that press with the keysym it was typed with.
  static constexpr std::chrono::milliseconds kReuse{1250};
  static constexpr std::size_t kMaxSpareKeys = 64;

  explicit X11Keyboard(Display* display);
  ~X11Keyboard();  // releases held spare keys and clears their mapping
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // The key of a virtual-key record: pressed as it is, with whatever
  // modifiers are held. False when no key can carry the keysym.
  bool press_key(KeySym sym, bool press);
  // A typed character: its keysym whatever modifiers are held. Both may wait
  // for a spare level to become free (see above).
  bool type_character(KeySym sym, bool press);

 private:
  struct LayoutKey {
    KeyCode code = 0;
    int level = 0;  // 0: plain, 1: with Shift
  };
  // A spare keycode's two levels: 0 plain, 1 with Shift.
  struct SpareKey {
    KeyCode code = 0;
    KeySym syms[2] = {NoSymbol, NoSymbol};
    bool down = false;
    std::uint64_t last_use[2] = {0, 0};
    std::optional<Clock::time_point> last_press[2];
  };
  // Which levels of a spare key the modifiers of the moment select: the
  // plain one (or the shifted one with Shift added), only the shifted one
  // (Shift is held), or either (other modifiers are held, so the key carries
  // the keysym on both).
  enum class Levels { kPlain, kShifted, kBoth };
  static constexpr int kBothLevels = 2;
  // A level (or both) of a spare key that carries the keysym.
  struct Slot {
    SpareKey* key = nullptr;
    int level = 0;  // 0, 1 or kBothLevels
    bool add_shift = false;
  };

  void find_spare_keys();
  void read_layout();
  void drain_notifications();
  std::optional<LayoutKey> layout_key(KeySym sym);
  bool is_spare(KeyCode code) const;
  std::optional<Slot> spare_for(KeySym sym, Levels levels);
  void press_spare(const Slot& slot);
  Levels spare_levels(unsigned state);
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
