// The XTest backend against a real X server (run under Xvfb): a separate
// test client sees where the pointer lands, which buttons and wheel notches
// arrive, and which characters are typed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/coords.h"
#include "input/inject.h"
#include "platform/fake/fake_display.h"
#include "platform/platform.h"
#include "platform/x11/x11_input.h"
#include "remote_input_cases.h"
#include "support/utf8_of.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace kestova {
namespace {

using namespace input_cases;

// A second connection that plays the application under the pointer.
class TestClient {
 public:
  TestClient() : display_(XOpenDisplay(nullptr)) {}
  ~TestClient() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  int width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  // A mapped window with the given process id (none: no _NET_WM_PID).
  Window window(int x, int y, int w, int h, std::optional<std::uint32_t> pid) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | PointerMotionMask;
    Window win = XCreateWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    if (pid) {
      const unsigned long value = *pid;
      XChangeProperty(display_, win, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XMapRaised(display_, win);
    XSync(display_, False);
    return win;
  }

  // Takes the window out of hit testing, as the overlay does.
  void click_through(Window win) {
    XShapeCombineRectangles(display_, win, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XSync(display_, False);
  }

  void focus(Window win) {
    XSetInputFocus(display_, win, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  void destroy(Window win) {
    XDestroyWindow(display_, win);
    XSync(display_, False);
  }

  std::pair<int, int> pointer() {
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }

  // Every event that reached this client so far. The injecting connection
  // synchronised after each record, so one round trip here is enough to
  // have all of them queued.
  std::vector<XEvent> events() {
    XSync(display_, False);
    std::vector<XEvent> out;
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == MappingNotify) {
        XRefreshKeyboardMapping(&e.xmapping);
        continue;
      }
      out.push_back(e);
    }
    return out;
  }

  // The buttons pressed ("+n") and released ("-n"), in order.
  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    for (const XEvent& e : events()) {
      if (e.type == ButtonPress) out.push_back("+" + std::to_string(e.xbutton.button));
      if (e.type == ButtonRelease) out.push_back("-" + std::to_string(e.xbutton.button));
    }
    return out;
  }

  // Keysyms of the keys pressed, read through the mapping of the moment and
  // the modifiers of each event, as an application reads text (modifier
  // keys type nothing and are left out).
  std::vector<KeySym> typed() {
    std::vector<KeySym> out;
    for (XEvent& e : events()) {
      if (e.type != KeyPress) continue;
      char text[16];
      KeySym sym = NoSymbol;
      XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
      if (!IsModifierKey(sym)) out.push_back(sym);  // a Shift that came with a capital
    }
    return out;
  }

 private:
  Display* display_;
};

class X11InputTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!client_.ok()) GTEST_SKIP() << "no X display";
    auto input = platform::x11::make_x11_input();
    ASSERT_TRUE(input.ok()) << input.error();
    auto display = std::make_shared<platform::fake::FakeDisplay>();
    display->set_system_metric(platform::SM_XVIRTUALSCREEN, 0);
    display->set_system_metric(platform::SM_YVIRTUALSCREEN, 0);
    display->set_system_metric(platform::SM_CXVIRTUALSCREEN, client_.width());
    display->set_system_metric(platform::SM_CYVIRTUALSCREEN, client_.height());
    input_ = input.value();
    platform::install({display, nullptr, input_});
  }
  void TearDown() override {
    for (Window w : windows_) client_.destroy(w);
    platform::install({});
  }

  Window window(int x, int y, int w, int h, std::optional<std::uint32_t> pid) {
    windows_.push_back(client_.window(x, y, w, h, pid));
    return windows_.back();
  }
  Window full_screen(std::optional<std::uint32_t> pid) {
    Window w = window(0, 0, client_.width(), client_.height(), pid);
    client_.focus(w);
    client_.events();  // drop what mapping and focusing produced
    return w;
  }
  void inject(const RemoteInputEvent& event, const TargetArea& target = std::nullopt) {
    auto status = inject_event(event, target);
    ASSERT_TRUE(status.ok()) << status.error();
  }

  TestClient client_;
  std::shared_ptr<platform::Input> input_;
  std::vector<Window> windows_;
};

// A process id that is not ours.
constexpr std::uint32_t kOtherProcess = 1;

class X11PointerLands : public X11InputTest, public testing::WithParamInterface<LandingCase> {};

TEST_P(X11PointerLands, AtTheMappedPixel) {
  ASSERT_EQ(client_.width(), 1920);
  ASSERT_EQ(client_.height(), 1080);
  const LandingCase& c = GetParam();
  inject(MouseMove{c.x, c.y}, c.target);
  EXPECT_EQ(client_.pointer(), std::make_pair(c.px, c.py));
}

INSTANTIATE_TEST_SUITE_P(Points, X11PointerLands, testing::ValuesIn(kLandingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Points whose absolute coordinates end in a fraction of a pixel: X takes
// the nearest pixel.
INSTANTIATE_TEST_SUITE_P(RoundedPoints, X11PointerLands,
                         testing::Values(LandingCase{"ThreeQuartersDown", 0.25, 0.75, std::nullopt, 480, 810},
                                         LandingCase{"RightMonitorCentre", 0.5, 0.5, MonitorRect{960, 0, 960, 540},
                                                     1440, 270}),
                         [](const auto& info) { return std::string(info.param.name); });

// X's pointer buttons: 1 left, 2 middle, 3 right; the wheel clicks buttons
// 4 (up), 5 (down), 6 (left) and 7 (right).
int x_button(Button b) { return b == Button::Left ? 1 : b == Button::Middle ? 2 : 3; }
int x_button(Notch n) {
  switch (n) {
    case Notch::Up: return 4;
    case Notch::Down: return 5;
    case Notch::Left: return 6;
    case Notch::Right: break;
  }
  return 7;
}
std::vector<std::string> click(int button) { return {"+" + std::to_string(button), "-" + std::to_string(button)}; }

class X11Buttons : public X11InputTest, public testing::WithParamInterface<ButtonCase> {};

TEST_P(X11Buttons, PressAndReleaseReachTheWindowUnderThePointer) {
  full_screen(kOtherProcess);
  inject(MouseDown{GetParam().button, 0.5, 0.5});
  inject(MouseUp{GetParam().button, 0.5, 0.5});
  EXPECT_EQ(client_.buttons(), click(x_button(GetParam().pressed)));
  EXPECT_EQ(client_.pointer(), std::make_pair(960, 540));
}

INSTANTIATE_TEST_SUITE_P(Names, X11Buttons, testing::ValuesIn(kButtonCases),
                         [](const auto& info) { return std::string(info.param.name); });

class X11Wheel : public X11InputTest, public testing::WithParamInterface<WheelCase> {};

TEST_P(X11Wheel, OneNotchIsOneClickOfTheWheelButton) {
  full_screen(kOtherProcess);
  inject(MouseWheel{GetParam().deltaX, GetParam().deltaY, 0.5, 0.5});
  std::vector<std::string> expected;
  for (Notch n : GetParam().notches) {
    for (const std::string& b : click(x_button(n))) expected.push_back(b);
  }
  EXPECT_EQ(client_.buttons(), expected);
}

INSTANTIATE_TEST_SUITE_P(Deltas, X11Wheel, testing::ValuesIn(kWheelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11InputTest, PressOverOwnWindowIsDroppedButTheReleaseArrives) {
  // The left half belongs to another process, the right half to this one.
  Window other = window(0, 0, 960, 1080, kOtherProcess);
  window(960, 0, 960, 1080, static_cast<std::uint32_t>(getpid()));
  client_.focus(other);
  client_.events();
  inject(MouseDown{"left", 0.25, 0.5});
  inject(MouseDown{"right", 0.75, 0.5});
  inject(MouseWheel{0, 1, 0.75, 0.5});
  // The release over the own window still goes out; the press's implicit
  // grab delivers it to the window where the button went down.
  inject(MouseUp{"left", 0.75, 0.5});
  EXPECT_EQ(client_.buttons(), (std::vector<std::string>{"+1", "-1"}));
  EXPECT_EQ(client_.pointer(), std::make_pair(1440, 540));
}

TEST_F(X11InputTest, WindowAtPointFollowsTheStackAndSkipsClickThrough) {
  const std::uint32_t own = input_->current_process_id();
  EXPECT_EQ(own, static_cast<std::uint32_t>(getpid()));
  window(0, 0, 400, 400, own);
  window(200, 0, 400, 400, kOtherProcess);  // on top, overlapping columns 200..399
  Window overlay = window(0, 0, 1920, 1080, own);
  client_.click_through(overlay);

  const TargetArea desktop;
  // Pixel (96, 108): only the own window.
  EXPECT_TRUE(is_own_window_at(0.05, 0.1, desktop));
  // Pixel (288, 108): the other process's window lies on top.
  EXPECT_FALSE(is_own_window_at(0.15, 0.1, desktop));
  // Pixel (960, 540): only the click-through overlay, which is passed over.
  EXPECT_FALSE(input_->window_from_point(960, 540).has_value());
  auto top = input_->window_from_point(300, 10);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(input_->window_process_id(*top), kOtherProcess);
}

TEST_F(X11InputTest, WindowWithoutProcessIdAnswersZero) {
  window(0, 0, 100, 100, std::nullopt);
  auto w = input_->window_from_point(50, 50);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(input_->window_process_id(*w), 0u);
}

// Read after each event, as an application reads while the user types.
std::vector<KeySym> typed_while_injecting(TestClient& client, const std::vector<RemoteInputEvent>& events,
                                          const std::function<void(const RemoteInputEvent&)>& inject) {
  std::vector<KeySym> seen;
  for (const auto& e : events) {
    inject(e);
    auto now = client.typed();
    seen.insert(seen.end(), now.begin(), now.end());
  }
  return seen;
}

// The keysym of a character: Latin-1 characters are their own keysyms,
// every other one is 0x01000000 plus its code point.
KeySym character_keysym(char32_t c) {
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF) ? c : 0x01000000 | c;
}

class X11Typing : public X11InputTest, public testing::WithParamInterface<TypingCase> {};

TEST_P(X11Typing, TheFocusedWindowReadsTheCharactersKeysyms) {
  full_screen(kOtherProcess);
  std::vector<KeySym> expected;
  for (char32_t c : GetParam().typed) expected.push_back(character_keysym(c));
  EXPECT_EQ(typed_while_injecting(client_, GetParam().events, [&](const auto& e) { inject(e); }), expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, X11Typing, testing::ValuesIn(kTypingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11InputTest, VirtualKeysReachTheFocusedWindowAsTheirKeysyms) {
  full_screen(kOtherProcess);
  const std::vector<RemoteInputEvent> events = {key_down("a", "KeyA", true), key_up("a", "KeyA", true),
                                                key_down("Enter", "Enter"),  key_up("Enter", "Enter"),
                                                key_down("F5", "F5"),        key_up("F5", "F5")};
  EXPECT_EQ(typed_while_injecting(client_, events, [&](const auto& e) { inject(e); }),
            (std::vector<KeySym>{XK_a, XK_Return, XK_F5}));
}

// A plain Xlib client of its own: a new connection (its keymap is loaded at
// its first key lookup, as Xlib does by default) that reads its events on a
// thread of its own while the text is being typed, as an application does.
class ReadingClient {
 public:
  ReadingClient() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = KeyPressMask;
    const int screen = DefaultScreen(display_);
    window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                            DisplayHeight(display_, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(display_, window_);
    XSync(display_, False);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
    reader_ = std::thread([this] { read(); });
  }
  ~ReadingClient() {
    if (!display_) return;
    stop_ = true;
    reader_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // The keysyms read, once `count` presses arrived or nothing came for a
  // while.
  std::vector<KeySym> wait_for(std::size_t count) {
    auto quiet_since = std::chrono::steady_clock::now();
    std::size_t seen = 0;
    for (;;) {
      const std::size_t now = received_.load();
      if (now >= count) break;
      if (now != seen) {
        seen = now;
        quiet_since = std::chrono::steady_clock::now();
      }
      if (std::chrono::steady_clock::now() - quiet_since > std::chrono::seconds(3)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop_ = true;
    reader_.join();
    reader_ = std::thread([] {});
    return syms_;
  }

 private:
  void read() {
    while (!stop_) {
      if (XPending(display_) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == MappingNotify) {
        XRefreshKeyboardMapping(&e.xmapping);
      } else if (e.type == KeyPress) {
        char text[16];
        KeySym sym = NoSymbol;
        XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
        if (IsModifierKey(sym)) continue;
        syms_.push_back(sym);
        received_.store(syms_.size());
      }
    }
  }

  Display* display_;
  Window window_ = 0;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> received_{0};
  std::vector<KeySym> syms_;
};

// A long text typed at full speed reaches a plain Xlib client whole, run
// after run: each run is a new client, and each run brings characters the
// keyboard has no key for and that were never typed before (so spare keys
// are remapped while the client is still loading its keymap).
TEST_F(X11InputTest, LongTextAtFullSpeedLosesNothing) {
  constexpr int kRuns = 12;
  const std::u32string common =
      U"The quick brown fox, 1234567890! JUMPS over; the lazy dog? "
      U"[a-z] {A-Z} <~@#$%^&*()_+=-|\\/'\"`> caf\u00e9 \u00fc\u00df\u00f1 "
      U"\u20ac\u0416\ud55c\uae00\U0001F600 ";
  for (int run = 0; run < kRuns; ++run) {
    std::u32string text = common;
    for (char32_t i = 0; i < 24; ++i) text += static_cast<char32_t>(0x4E00 + run * 24 + i);  // new each run
    text += common;
    std::string utf8;
    std::vector<KeySym> expected;
    for (char32_t c : text) {
      utf8 += utf8_of(c);
      expected.push_back(character_keysym(c));
    }
    ReadingClient reader;
    ASSERT_TRUE(reader.ok());
    inject(Text{utf8});
    const std::vector<KeySym> got = reader.wait_for(expected.size());
    ASSERT_EQ(got.size(), expected.size()) << "run " << run;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(got[i], expected[i]) << "run " << run << ", character " << i;
    }
  }
}

// A receiving application in a process of its own, so that it can be
// stopped (SIGSTOP) like a program that is busy for a moment. It loads its
// keymap before the typing starts, as applications do at start-up, reads
// its key presses with plain Xlib, blocking in XNextEvent as xev does, and
// writes each keysym down a pipe.
class StoppableReader {
 public:
  StoppableReader() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never left behind, stopped or not
      close(out[0]);
      _exit(serve(out[1]));  // no destructors: the parent's connections stay the parent's
    }
    close(out[1]);
    if (pid_ < 0) {
      close(out[0]);
      return;
    }
    fd_ = out[0];
    const auto first = next(std::chrono::seconds(5));
    ready_ = first && *first == 0;  // the window is mapped and focused
  }
  ~StoppableReader() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  StoppableReader(const StoppableReader&) = delete;
  StoppableReader& operator=(const StoppableReader&) = delete;

  bool ok() const { return ready_; }
  void stop() { kill(pid_, SIGSTOP); }
  void resume() { kill(pid_, SIGCONT); }

  // The keysyms read, once `count` presses arrived or nothing came for a
  // while.
  std::vector<KeySym> wait_for(std::size_t count) {
    std::vector<KeySym> out;
    while (out.size() < count) {
      const auto sym = next(std::chrono::seconds(3));
      if (!sym) break;
      out.push_back(*sym);
    }
    return out;
  }

 private:
  static int serve(int out) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = KeyPressMask;
    const int screen = DefaultScreen(d);
    Window w = XCreateWindow(d, RootWindow(d, screen), 0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(d, w);
    XSync(d, False);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XKeysymToKeycode(d, XK_a);  // loads the keymap and asks for its changes
    XSync(d, False);
    if (!send(out, 0)) return 1;
    for (;;) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == MappingNotify) {
        XRefreshKeyboardMapping(&e.xmapping);
      } else if (e.type == KeyPress) {
        char text[16];
        KeySym sym = NoSymbol;
        XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
        if (!IsModifierKey(sym) && !send(out, static_cast<std::uint32_t>(sym))) return 1;
      }
    }
  }
  static bool send(int fd, std::uint32_t value) { return write(fd, &value, sizeof value) == sizeof value; }

  std::optional<std::uint32_t> next(std::chrono::milliseconds timeout) {
    std::uint32_t value = 0;
    std::size_t have = 0;
    while (have < sizeof value) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
      const ssize_t n = read(fd_, reinterpret_cast<char*>(&value) + have, sizeof value - have);
      if (n <= 0) return std::nullopt;
      have += static_cast<std::size_t>(n);
    }
    return value;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool ready_ = false;
};

struct StallCase {
  const char* name;
  std::size_t distinct;  // characters without a key of the layout, Hangul first
  std::size_t length;    // all of them once, then drawn from them at random
  bool shift_held;       // typed while Shift is held down
  std::chrono::milliseconds stop_after;
  std::chrono::milliseconds stopped_for;
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

// The text of a case: Hangul syllables, then CJK ideographs, every one
// typed once before any repeats.
std::u32string stall_text(const StallCase& c) {
  std::vector<char32_t> pool;
  for (std::size_t i = 0; i < c.distinct; ++i) {
    pool.push_back(i < 100 ? static_cast<char32_t>(0xAC00 + 7 * i) : static_cast<char32_t>(0x4E00 + 3 * i));
  }
  std::u32string text(pool.begin(), pool.end());
  std::uint32_t state = 12345;
  while (text.size() < c.length) {
    state = state * 1664525u + 1013904223u;
    text += pool[(state >> 8) % pool.size()];
  }
  return text;
}

class X11TypingIntoStoppedReader : public X11InputTest, public testing::WithParamInterface<StallCase> {};

// A keycode that was remapped while the reader was stopped would be read
// with the new keysym, so every character must arrive as it was sent.
TEST_P(X11TypingIntoStoppedReader, ReadsEveryCharacterAsSent) {
  const StallCase& c = GetParam();
  const std::u32string text = stall_text(c);
  std::string utf8;
  std::vector<KeySym> expected;
  for (char32_t ch : text) {
    utf8 += utf8_of(ch);
    expected.push_back(character_keysym(ch));
  }
  StoppableReader reader;
  ASSERT_TRUE(reader.ok());
  if (c.shift_held) inject(KeyDown{"Shift", "ShiftLeft", false, false, true, false});
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point resumed;
  std::thread stopper([&] {
    std::this_thread::sleep_until(start + c.stop_after);
    reader.stop();
    std::this_thread::sleep_for(c.stopped_for);
    reader.resume();
    resumed = Clock::now();
  });
  inject(Text{utf8});
  const Clock::time_point typed = Clock::now();
  stopper.join();
  if (c.shift_held) inject(KeyUp{"Shift", "ShiftLeft", false, false, true, false});
  const std::vector<KeySym> got = reader.wait_for(expected.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) wrong += i >= got.size() || got[i] != expected[i];
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(wrong, 0u) << wrong << " of " << expected.size() << " characters read wrong";
  // Otherwise the reader was not stopped in the middle of the typing.
  EXPECT_LT(resumed, typed) << "the text was typed before the reader resumed";
}

using std::chrono_literals::operator""ms;

INSTANTIATE_TEST_SUITE_P(Stalls, X11TypingIntoStoppedReader,
                         testing::Values(StallCase{"SixtyStoppedFor300ms", 60, 120, false, 50ms, 300ms},
                                         StallCase{"HundredFiftyStoppedFor1s", 150, 200, false, 100ms, 1000ms},
                                         StallCase{"ThirtyWithShiftHeldStoppedFor600ms", 30, 90, true, 50ms, 600ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// Long bursts, each over a minute: run with --gtest_also_run_disabled_tests
// for the figures of wrong characters out of those sent.
INSTANTIATE_TEST_SUITE_P(DISABLED_LongStalls, X11TypingIntoStoppedReader,
                         testing::Values(StallCase{"SixtyStoppedFor300ms", 60, 828, false, 200ms, 300ms},
                                         StallCase{"HundredFiftyStoppedFor120ms", 150, 2064, false, 200ms, 120ms}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Units {
  const char* name;
  std::vector<std::uint16_t> units;  // each sent as a Unicode key press, then its release
  std::vector<KeySym> seen;
};

class X11SurrogateRecords : public X11InputTest, public testing::WithParamInterface<Units> {};

// Records straight to the backend: a character outside the Basic
// Multilingual Plane is typed once both halves arrived; broken pairs do not
// leave a half waiting for later records.
TEST_P(X11SurrogateRecords, PairUpBeforeTyping) {
  full_screen(kOtherProcess);
  for (std::uint16_t unit : GetParam().units) {
    ASSERT_EQ(input_->send_input(platform::KeyboardRecord{0, unit, platform::KeyFlags::kUnicode}), 1u);
  }
  for (std::uint16_t unit : GetParam().units) {
    ASSERT_EQ(input_->send_input(
                  platform::KeyboardRecord{0, unit, platform::KeyFlags::kUnicode | platform::KeyFlags::kKeyUp}),
              1u);
  }
  EXPECT_EQ(client_.typed(), GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(Pairs, X11SurrogateRecords,
                         testing::Values(Units{"Pair", {0xD83D, 0xDE00}, {0x0101F600}},
                                         Units{"LoneLowIsReplacement", {0xDE00}, {0x0100FFFD}},
                                         Units{"HighThenOtherCharacter", {0xD83D, 'a'}, {XK_a}},
                                         Units{"HighHighLow", {0xD83D, 0xD83D, 0xDE00}, {0x0101F600}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestova
