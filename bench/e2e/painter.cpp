// The X client of the end-to-end benchmark. Every time it prints is the
// system's real-time clock in microseconds, so the benchmark can put it next
// to the times the viewer's engine takes (performance.timeOrigin + now()).
//
//   kestova-bench-painter key X Y W H
//     Maps a window that takes the input focus and repaints all of it in the
//     next of two colours on every KeyPress. Prints "ready RX RY" once mapped
//     and "key PRESS_US PAINTED_US COLOUR" per key, PAINTED_US after the
//     server has done the fill (XSync).
//   kestova-bench-painter animate X Y W H PERIOD_MS
//     Maps a window whose whole area changes every PERIOD_MS (stripes that
//     move by 8 pixels). Prints "ready RX RY".
//   kestova-bench-painter scroll W H
//     Maps a W×H window at 0,0 above every other window, filled with lines of
//     text. Each line "step" on standard input scrolls the text by one line
//     (every line drawn afresh) and prints "painted US". "quit" ends it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

long long now_us() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

unsigned long rgb(Display* d, unsigned r, unsigned g, unsigned b) {
  XColor c{};
  c.red = static_cast<unsigned short>(r * 257);
  c.green = static_cast<unsigned short>(g * 257);
  c.blue = static_cast<unsigned short>(b * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
  return c.pixel;
}

Window map_window(Display* d, int x, int y, int width, int height, bool above_all) {
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(d, screen);
  attrs.event_mask = ExposureMask | KeyPressMask | StructureNotifyMask;
  attrs.override_redirect = above_all ? True : False;
  const Window w = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixel | CWEventMask | CWOverrideRedirect, &attrs);
  XStoreName(d, w, "kestova-bench-painter");
  XSizeHints hints{};
  hints.flags = PPosition | USPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(d, w, &hints);
  XMapRaised(d, w);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type == MapNotify) break;
  }
  XSync(d, False);
  return w;
}

void print_ready(Display* d, Window w) {
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, RootWindow(d, DefaultScreen(d)), 0, 0, &rx, &ry, &child);
  std::printf("ready %d %d\n", rx, ry);
  std::fflush(stdout);
}

int run_key(Display* d, int x, int y, int width, int height) {
  const Window w = map_window(d, x, y, width, height, false);
  GC gc = XCreateGC(d, w, 0, nullptr);
  const unsigned long colours[2] = {rgb(d, 255, 128, 0), rgb(d, 0, 96, 255)};
  int next = 0;
  XSetForeground(d, gc, colours[1]);
  XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  print_ready(d, w);
  for (XEvent e;;) {
    XNextEvent(d, &e);
    if (e.type != KeyPress) continue;
    const long long pressed = now_us();
    XSetForeground(d, gc, colours[next]);
    XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(d, False);
    std::printf("key %lld %lld %d\n", pressed, now_us(), next);
    std::fflush(stdout);
    next ^= 1;
  }
}

int run_animate(Display* d, int x, int y, int width, int height, int period_ms) {
  const Window w = map_window(d, x, y, width, height, false);
  GC gc = XCreateGC(d, w, 0, nullptr);
  const unsigned long colours[4] = {rgb(d, 240, 60, 60), rgb(d, 60, 200, 90), rgb(d, 50, 80, 230),
                                    rgb(d, 250, 250, 250)};
  print_ready(d, w);
  for (long step = 0;; ++step) {
    for (int sx = -32; sx < width; sx += 32) {
      XSetForeground(d, gc, colours[((sx + 32) / 32 + step) & 3]);
      XFillRectangle(d, w, gc, sx + static_cast<int>((step * 8) % 32), 0, 32, static_cast<unsigned>(height));
    }
    XSync(d, False);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
    usleep(static_cast<useconds_t>(period_ms) * 1000);
  }
}

// Text that differs from line to line: a scrolled screen then differs in
// every tile.
void draw_text(Display* d, Window w, GC gc, int width, int height, int first_line) {
  XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
  XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  const int line_height = 13;
  std::string text(static_cast<std::size_t>(width / 6 + 1), ' ');
  for (int row = 0; row * line_height < height + line_height; ++row) {
    unsigned seed = static_cast<unsigned>(first_line + row) * 2654435761u;
    for (char& c : text) {
      seed = seed * 1103515245u + 12345u;
      const unsigned r = (seed >> 16) % 40;
      c = r < 6 ? ' ' : static_cast<char>('a' + r % 26);
    }
    XDrawString(d, w, gc, 0, (row + 1) * line_height - 3, text.data(), static_cast<int>(text.size()));
  }
}

int run_scroll(Display* d, int width, int height) {
  const Window w = map_window(d, 0, 0, width, height, true);
  GC gc = XCreateGC(d, w, 0, nullptr);
  int first = 0;
  draw_text(d, w, gc, width, height, first);
  XSync(d, False);
  print_ready(d, w);
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    if (std::strncmp(line, "quit", 4) == 0) break;
    if (std::strncmp(line, "step", 4) != 0) continue;
    draw_text(d, w, gc, width, height, ++first);
    XSync(d, False);
    std::printf("painted %lld\n", now_us());
    std::fflush(stdout);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
  }
  return 0;
}

int usage() {
  std::fprintf(stderr, "usage: kestova-bench-painter key X Y W H | animate X Y W H PERIOD_MS | scroll W H\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "kestova-bench-painter: cannot open the display\n");
    return 1;
  }
  const std::string mode = argv[1];
  auto arg = [&](int i) { return std::atoi(argv[i]); };
  if (mode == "key" && argc == 6) return run_key(d, arg(2), arg(3), arg(4), arg(5));
  if (mode == "animate" && argc == 7) return run_animate(d, arg(2), arg(3), arg(4), arg(5), arg(6));
  if (mode == "scroll" && argc == 4) return run_scroll(d, arg(2), arg(3));
  return usage();
}
