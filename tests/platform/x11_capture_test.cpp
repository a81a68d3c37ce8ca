// The X11 backend against a real X server (Xvfb, 2560 x 1024): two RandR
// monitors side by side, their records, and captured frames whose pixels
// equal what the test drew on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#undef Status

#include "capture/capture_commands.h"
#include "capture/capture_session.h"
#include "capture/monitors.h"
#include "platform/posix/posix_system.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_duplication.h"
#include "support/wait_until.h"

namespace kestova {
namespace {

using platform::x11::X11Display;
using platform::x11::X11Duplication;

using testing::wait_until;

// The test's own X client: defines the monitors and draws.
class Screen {
 public:
  Screen() : dpy_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  // Two 1280 x 1024 monitors; the first takes the screen's output, so the
  // output's own monitor goes away.
  void define_two_monitors() {
    static bool defined = false;  // once per X server
    if (defined) return;
    defined = true;
    Window root = DefaultRootWindow(dpy_);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy_, root);
    ASSERT_TRUE(res && res->noutput > 0);
    const RROutput output = res->outputs[0];
    XRRFreeScreenResources(res);
    define("KESTOVA-A", 0, output);
    define("KESTOVA-B", 1280, 0);
    XSync(dpy_, False);
  }

  // Defines an output-less monitor; one of the same name goes first (the
  // server refuses to redefine a monitor in place, so xrandr users move one
  // with --delmonitor and --setmonitor).
  void set_monitor(const char* name, int x, int y, int w, int h) {
    delete_monitor(name);
    define(name, x, 0, y, w, h);
    XSync(dpy_, False);
  }

  void delete_monitor(const char* name) {
    if (!has_monitor(name)) return;
    XRRDeleteMonitor(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, name, False));
    XSync(dpy_, False);
  }

  bool has_monitor(const char* name) {
    int n = 0;
    XRRMonitorInfo* list = XRRGetMonitors(dpy_, DefaultRootWindow(dpy_), True, &n);
    const Atom atom = XInternAtom(dpy_, name, False);
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || list[i].name == atom;
    XRRFreeMonitors(list);
    return found;
  }

  // The two monitors as define_two_monitors left them, and no other.
  void restore_monitors() {
    delete_monitor("KESTOVA-C");
    set_monitor("KESTOVA-B", 1280, 0, 1280, 1024);
  }

  // Sets the screen's size to what it is: a configuration change all the same.
  void reset_screen_size() {
    const int screen = DefaultScreen(dpy_);
    XRRSetScreenSize(dpy_, DefaultRootWindow(dpy_), DisplayWidth(dpy_, screen), DisplayHeight(dpy_, screen),
                     DisplayWidthMM(dpy_, screen), DisplayHeightMM(dpy_, screen));
    XSync(dpy_, False);
  }

  // Gives the screen's output an EDID whose monitor name is `name` (none:
  // removes it again).
  void set_edid_name(const char* name) {
    Window root = DefaultRootWindow(dpy_);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(dpy_, root);
    ASSERT_TRUE(res && res->noutput > 0);
    const RROutput output = res->outputs[0];
    XRRFreeScreenResources(res);
    const Atom edid = XInternAtom(dpy_, RR_PROPERTY_RANDR_EDID, False);
    if (!name) {
      XRRDeleteOutputProperty(dpy_, output, edid);
      XSync(dpy_, False);
      return;
    }
    std::vector<unsigned char> block(128, 0);
    const unsigned char header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), block.begin());
    block[54] = 0x3A;  // a detailed timing first, the name second
    block[55] = 0x01;
    block[75] = 0xFC;
    std::string text = std::string(name) + "\n";
    text.resize(13, ' ');
    std::copy(text.begin(), text.end(), block.begin() + 77);
    XRRChangeOutputProperty(dpy_, output, edid, XA_INTEGER, 8, PropModeReplace, block.data(),
                            static_cast<int>(block.size()));
    XSync(dpy_, False);
  }

  // Fills a rectangle with a pattern that differs in every pixel's three
  // colour bytes; answers the BGR bytes drawn, row by row.
  std::vector<std::uint8_t> draw_pattern(int x, int y, int w, int h, int seed) {
    const int screen = DefaultScreen(dpy_);
    XImage* img =
        XCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap, 0, nullptr, w, h, 32, 0);
    img->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(img->bytes_per_line) * h));
    std::vector<std::uint8_t> bgr;
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const std::uint8_t r = static_cast<std::uint8_t>(i * 7 + seed);
        const std::uint8_t g = static_cast<std::uint8_t>(j * 3 + seed * 5);
        const std::uint8_t b = static_cast<std::uint8_t>(i ^ j);
        XPutPixel(img, i, j, (static_cast<unsigned long>(r) << 16) | (g << 8) | b);
        bgr.insert(bgr.end(), {b, g, r});
      }
    }
    Window root = DefaultRootWindow(dpy_);
    GC gc = XCreateGC(dpy_, root, 0, nullptr);
    XSetSubwindowMode(dpy_, gc, IncludeInferiors);
    XPutImage(dpy_, root, gc, img, 0, 0, x, y, w, h);
    XFreeGC(dpy_, gc);
    XDestroyImage(img);
    XSync(dpy_, False);
    return bgr;
  }

  // Maps a window of its own at (x, y) and fills a rectangle inside it with
  // a colour: drawing that reaches the root only through a child window.
  void fill_in_child(int x, int y, int w, int h, unsigned long colour) {
    Window root = DefaultRootWindow(dpy_);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    if (!child_) {
      child_ = XCreateWindow(dpy_, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
      XMapRaised(dpy_, child_);
    }
    GC gc = XCreateGC(dpy_, child_, 0, nullptr);
    XSetForeground(dpy_, gc, colour);
    XFillRectangle(dpy_, child_, gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(dpy_, gc);
    XSync(dpy_, False);
  }
  void drop_child() {
    if (child_) XDestroyWindow(dpy_, child_);
    child_ = 0;
    XSync(dpy_, False);
  }

  // The screen's BGR bytes of a rectangle, read by this client itself.
  std::vector<std::uint8_t> grab(int x, int y, int w, int h) {
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    std::vector<std::uint8_t> bgr;
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        const unsigned long p = XGetPixel(img, i, j);
        bgr.insert(bgr.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                               static_cast<std::uint8_t>(p >> 16)});
      }
    }
    XDestroyImage(img);
    return bgr;
  }

 private:
  void define(const char* name, int x, RROutput output, int y = 0, int w = 1280, int h = 1024) {
    XRRMonitorInfo* m = XRRAllocateMonitor(dpy_, output ? 1 : 0);
    m->name = XInternAtom(dpy_, name, False);
    m->x = x;
    m->y = y;
    m->width = w;
    m->height = h;
    m->mwidth = 340;
    m->mheight = 270;
    if (output) m->outputs[0] = output;
    XRRSetMonitor(dpy_, DefaultRootWindow(dpy_), m);
    XRRFreeMonitors(m);
  }

  ::Display* dpy_;
  Window child_ = 0;
};

std::vector<std::uint8_t> bgr_of(std::span<const std::uint8_t> bgra) {
  std::vector<std::uint8_t> out;
  out.reserve(bgra.size() / 4 * 3);
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) out.insert(out.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
  return out;
}

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen.ok()) << "no X display";
    screen.define_two_monitors();
    auto display = X11Display::connect();
    ASSERT_TRUE(display.ok()) << display.error();
    platform::install(platform::Services{display.value(), std::make_shared<X11Duplication>(), nullptr,
                                         platform::posix::make_posix_system()});
  }
  void TearDown() override {
    screen.restore_monitors();
    frames.shared->with_locked([](FrameBufferState& s) {
      s.running = false;
      ++s.generation;
      s.sequence = 0;
    });
    EXPECT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
    platform::install({});
  }
  Screen screen;
  FrameBuffer frames;
  InputTarget target;
};

TEST_F(X11Capture, MonitorRecordsAndVirtualDesktop) {
  auto list = get_monitors();
  ASSERT_TRUE(list.ok()) << list.error();
  Json json = Json::array();
  for (const auto& m : *list) json.push_back(to_json(m));
  // Xvfb's output carries no EDID: names fall back and nobody is primary.
  EXPECT_EQ(json.dump(),
            R"([{"id":0,"name":"Monitor 1","left":0,"top":0,"width":1280,"height":1024,"is_primary":false},)"
            R"({"id":1,"name":"Monitor 2","left":1280,"top":0,"width":1280,"height":1024,"is_primary":false}])");
  EXPECT_EQ(to_json(get_virtual_desktop_metrics()).dump(), R"({"left":0,"top":0,"width":2560,"height":1024})");
  EXPECT_EQ(find_monitor_rect(1), (MonitorRect{1280, 0, 1280, 1024}));
  EXPECT_EQ(find_monitor_rect(2), std::nullopt);
  auto& d = *platform::services().display;
  EXPECT_EQ(d.device_name((*d.enumerate_monitors())[1]), "KESTOVA-B");
  EXPECT_EQ(d.system_metric(platform::SM_CXSCREEN), 1280);
}

TEST_F(X11Capture, DuplicationGivesTheDrawnPixelsAndWaitsForChangesInItsRectangle) {
  const auto drawn = screen.draw_pattern(1280, 0, 1280, 1024, 1);
  auto opened = open_duplication(platform::services(), 1);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto& dup = *opened.value();

  auto frame = dup.acquire_next_frame(200);  // the first gives the image as it is
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_EQ(frame->width, 1280u);
  EXPECT_EQ(frame->height, 1024u);
  EXPECT_EQ(frame->format, platform::PixelFormat::Bgra8);
  ASSERT_TRUE(dup.create_staging(frame->width, frame->height, frame->format).ok());
  std::vector<std::uint8_t> packing;
  auto rows = dup.copy_and_map(packing);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1280u * 1024u * 4u);
  EXPECT_TRUE(bgr_of(*rows) == drawn);
  dup.unmap();

  // Nothing changed, then a change on the other monitor only: still waits.
  EXPECT_EQ(dup.acquire_next_frame(30).error(), "AcquireNextFrame timed out");
  screen.draw_pattern(0, 0, 64, 64, 9);
  EXPECT_EQ(dup.acquire_next_frame(100).error(), "AcquireNextFrame timed out");

  // A change inside the rectangle ends the wait.
  const auto small = screen.draw_pattern(1300, 10, 16, 16, 3);
  frame = dup.acquire_next_frame(5000);
  ASSERT_TRUE(frame.ok()) << frame.error();
  rows = dup.copy_and_map(packing);
  ASSERT_TRUE(rows.ok());
  std::vector<std::uint8_t> got;
  for (int j = 0; j < 16; ++j) {
    auto row = rows->subspan((static_cast<std::size_t>(10 + j) * 1280 + 20) * 4, 16 * 4);
    auto bgr = bgr_of(row);
    got.insert(got.end(), bgr.begin(), bgr.end());
  }
  EXPECT_TRUE(got == small);
}

// After the first copy only the rows that damage touched are fetched again,
// and the image still equals the whole screen rectangle read afresh,
// whether the drawing went to the root or to a window above it.
TEST_F(X11Capture, LaterCopiesFetchOnlyDamagedRowsAndEqualTheScreen) {
  screen.draw_pattern(1280, 0, 1280, 1024, 2);
  auto opened = open_duplication(platform::services(), 1);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto& dup = *opened.value();
  auto frame = dup.acquire_next_frame(200);
  ASSERT_TRUE(frame.ok()) << frame.error();
  ASSERT_TRUE(dup.create_staging(frame->width, frame->height, frame->format).ok());
  std::vector<std::uint8_t> packing;
  ASSERT_TRUE(dup.copy_and_map(packing).ok());
  EXPECT_FALSE(dup.changed_rows().known);  // the first copy takes everything
  dup.unmap();

  struct Step {
    std::vector<platform::RowRange> drawn;  // rows of the monitor drawn on
    bool child;
  };
  const Step steps[] = {
      {{{100, 116}}, false},
      {{{5, 21}, {600, 616}}, false},
      {{{300, 364}}, true},
      {{{300, 364}}, true},
  };
  int seed = 20;
  for (const Step& step : steps) {
    for (const platform::RowRange& r : step.drawn) {
      const int h = static_cast<int>(r.end - r.first);
      if (step.child) {
        screen.fill_in_child(1400, static_cast<int>(r.first), 200, h, static_cast<unsigned long>(0x102030 * seed));
      } else {
        screen.draw_pattern(1290, static_cast<int>(r.first), 300, h, seed);
      }
      ++seed;
    }
    frame = dup.acquire_next_frame(5000);
    ASSERT_TRUE(frame.ok()) << frame.error();
    // Damage that arrives between the events read and the copy is fetched
    // by the next copy; wait for every event of this step first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)dup.acquire_next_frame(1);
    auto rows = dup.copy_and_map(packing);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_TRUE(bgr_of(*rows) == screen.grab(1280, 0, 1280, 1024));
    const platform::ChangedRows changed = dup.changed_rows();
    ASSERT_TRUE(changed.known);
    std::uint32_t fetched = 0;
    for (const platform::RowRange& c : changed.ranges) fetched += c.end - c.first;
    EXPECT_LT(fetched, 1024u / 2);
    for (const platform::RowRange& r : step.drawn) {
      // Columns drawn, relative to the monitor's left edge at 1280.
      const std::uint32_t left = step.child ? 120 : 10, right = step.child ? 320 : 310;
      EXPECT_TRUE(std::any_of(changed.ranges.begin(), changed.ranges.end(),
                              [&](const platform::RowRange& c) {
                                return c.first <= r.first && r.end <= c.end && c.left <= left && right <= c.right &&
                                       c.right - c.left < 1280 / 2;
                              }))
          << "rows " << r.first << ".." << r.end;
    }
    dup.unmap();
  }
  screen.drop_child();
}

// A staging texture that cannot be made leaves the old one: frames of its
// size are still copied through it.
TEST_F(X11Capture, FailedStagingKeepsTheOldTexture) {
  const auto drawn = screen.draw_pattern(1280, 0, 1280, 1024, 6);
  auto opened = open_duplication(platform::services(), 1);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto& dup = *opened.value();
  auto frame = dup.acquire_next_frame(200);
  ASSERT_TRUE(frame.ok()) << frame.error();
  ASSERT_TRUE(dup.create_staging(frame->width, frame->height, frame->format).ok());
  // The screen is Bgra8; a texture of another format cannot be made.
  EXPECT_FALSE(dup.create_staging(640, 512, platform::PixelFormat::Rgba8).ok());
  std::vector<std::uint8_t> packing;
  auto rows = dup.copy_and_map(packing);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_TRUE(bgr_of(*rows) == drawn);
  dup.unmap();
  dup.release_staging();
  EXPECT_FALSE(dup.copy_and_map(packing).ok());
}

// A change of the screen's configuration is the loss of access; recreating
// finds the monitor again by its name.
TEST_F(X11Capture, ScreenChangeLosesAccessAndRecreateFindsTheMonitor) {
  auto opened = open_duplication(platform::services(), 1);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto& dup = *opened.value();
  ASSERT_TRUE(dup.acquire_next_frame(200).ok());
  screen.reset_screen_size();
  auto lost = dup.acquire_next_frame(2000);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "Duplication access lost; the duplication must be recreated");
  EXPECT_EQ(dup.acquire_next_frame(0).error(), lost.error());  // until recreated
  ASSERT_TRUE(dup.recreate().ok());
  auto again = dup.acquire_next_frame(200);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->width, 1280u);
}

// A RandR monitor added, changed or deleted (xrandr --setmonitor and
// --delmonitor) is a loss of access, as a screen change is; recreating finds
// the monitor by its name at its present rectangle, or fails when it is gone.
struct MonitorChange {
  const char* name;
  void (*change)(Screen&);
  bool found;
  std::uint32_t width, height;
};

class X11MonitorChange : public X11Capture, public ::testing::WithParamInterface<MonitorChange> {};

TEST_P(X11MonitorChange, LosesAccessAndRecreateFollowsTheMonitor) {
  auto opened = open_duplication(platform::services(), 1);
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto& dup = *opened.value();
  ASSERT_TRUE(dup.acquire_next_frame(200).ok());
  EXPECT_EQ(dup.acquire_next_frame(30).error(), "AcquireNextFrame timed out");
  GetParam().change(screen);
  auto lost = dup.acquire_next_frame(2000);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "Duplication access lost; the duplication must be recreated");
  auto recreated = dup.recreate();
  if (!GetParam().found) {
    ASSERT_FALSE(recreated.ok());
    EXPECT_EQ(recreated.error(), "Failed to find DXGI output for the specified monitor");
    return;
  }
  ASSERT_TRUE(recreated.ok()) << recreated.error();
  auto again = dup.acquire_next_frame(200);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->width, GetParam().width);
  EXPECT_EQ(again->height, GetParam().height);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, X11MonitorChange,
    ::testing::Values(MonitorChange{"AnotherAdded", [](Screen& s) { s.set_monitor("KESTOVA-C", 0, 512, 640, 512); },
                                    true, 1280, 1024},
                      MonitorChange{"MovedAndResized",
                                    [](Screen& s) { s.set_monitor("KESTOVA-B", 1600, 256, 640, 512); }, true, 640, 512},
                      MonitorChange{"Deleted", [](Screen& s) { s.delete_monitor("KESTOVA-B"); }, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The session takes the road of a screen change by itself: a moved monitor
// is captured at its new rectangle (a frame of the new size, which the
// stream sends as a key frame) ...
TEST_F(X11Capture, SessionFollowsAMovedMonitor) {
  screen.draw_pattern(1280, 0, 1280, 1024, 5);
  start_capture(frames, target, 1);
  ASSERT_TRUE(wait_until([&] { return frames.shared->copy().sequence >= 1; }));
  screen.set_monitor("KESTOVA-B", 1600, 256, 640, 512);
  const auto moved = screen.draw_pattern(1600, 256, 640, 512, 31);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(wait_until([&] {
    auto taken = take_frame(frames, out);
    return taken && taken->width == 640 && taken->height == 512 && bgr_of(out) == moved;
  }));
  EXPECT_TRUE(frames.shared->copy().running);
}

// ... and a deleted one, whose position then names no monitor, ends the
// session with the monitor-not-found line.
TEST_F(X11Capture, SessionEndsWhenItsMonitorIsDeletedAndNoneTakesItsPlace) {
  start_capture(frames, target, 1);
  ASSERT_TRUE(wait_until([&] { return frames.shared->copy().sequence >= 1; }));
  ::testing::internal::CaptureStderr();
  screen.delete_monitor("KESTOVA-B");
  const bool ended = wait_until([&] { return !frames.shared->copy().running; });
  EXPECT_TRUE(wait_until([] { return capture_threads_alive() == 0; }));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ended);
  EXPECT_EQ(written, std::string("capture error: ") + kMonitorNotFound + "\n");
}

TEST_F(X11Capture, SessionStoresTheMonitorsPicture) {
  const auto first = screen.draw_pattern(1280, 0, 1280, 1024, 2);
  start_capture(frames, target, 1);
  EXPECT_EQ(target.area.copy(), (MonitorRect{1280, 0, 1280, 1024}));
  std::vector<std::uint8_t> out;
  std::optional<TakenFrame> taken;
  ASSERT_TRUE(wait_until([&] { return (taken = take_frame(frames, out)).has_value(); }));
  EXPECT_EQ(taken->width, 1280u);
  EXPECT_EQ(taken->height, 1024u);
  EXPECT_TRUE(bgr_of(out) == first);

  const auto second = screen.draw_pattern(1280, 0, 1280, 1024, 77);
  ASSERT_TRUE(wait_until([&] {
    taken = take_frame(frames, out);
    return taken && bgr_of(out) == second;
  }));
  EXPECT_GE(taken->sequence, 2u);
}

// The session recovers from the screen change by itself: it pauses,
// recreates the duplication and stores the next picture drawn.
TEST_F(X11Capture, SessionGoesOnAfterAScreenChange) {
  screen.draw_pattern(1280, 0, 1280, 1024, 4);
  start_capture(frames, target, 1);
  ASSERT_TRUE(wait_until([&] { return frames.shared->copy().sequence >= 1; }));
  screen.reset_screen_size();
  const auto after = screen.draw_pattern(1280, 0, 1280, 1024, 123);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(wait_until([&] {
    auto taken = take_frame(frames, out);
    return taken && bgr_of(out) == after;
  }));
  EXPECT_TRUE(frames.shared->copy().running);
}

// Defined last: the output property change reaches every later session.
TEST_F(X11Capture, FriendlyNameComesFromTheOutputsEdid) {
  screen.set_edid_name("KESTOVA 27Q");
  auto list = get_monitors();
  screen.set_edid_name(nullptr);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  // The first monitor has the output; it contains the origin, so it is primary.
  EXPECT_EQ((*list)[0].name, "KESTOVA 27Q");
  EXPECT_TRUE((*list)[0].is_primary);
  EXPECT_EQ((*list)[1].name, "Monitor 2");
  EXPECT_FALSE((*list)[1].is_primary);
}

}  // namespace
}  // namespace kestova
