// A small X client for the end-to-end tests.
//
//   kestova-xprobe window X Y W H
//     Maps a window at X,Y of size W×H painted with four coloured quadrants
//     (red, green, white, blue from the top left, clockwise) and prints one
//     line per event it receives: "ready RX RY" (where its top-left corner
//     landed on the root window), "press B X Y", "release B X Y",
//     "key KEYSYM TEXT" (TEXT is the typed string in hex), "focus".
//     Takes the input focus when it is clicked.
//   kestova-xprobe soak X Y W H
//     Maps a window at X,Y of size W×H for long runs: its right half changes
//     every 50 ms (moving stripes); its left half is one marker whose colour
//     steps through red, green, blue and white on each press of button 1
//     (red before the first). Prints "ready RX RY" like "window" and
//     "press B X Y" for every button press.
//   kestova-xprobe snap X Y W H
//     Writes that area of the root window as a binary PPM (P6) to stdout.
//   kestova-xprobe watch X Y W H WINDOW
//     Reads that area of the root window every 10 ms until standard input
//     closes and prints one line per read: "T MAPPED RRGGBB…", T the
//     milliseconds since the first read, MAPPED 1 while the window WINDOW
//     (an X id) is viewable, else 0, then the area's pixels row by row.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
  std::fprintf(stderr, "usage: kestova-xprobe window|soak|snap X Y W H | watch X Y W H WINDOW\n");
  return 2;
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

void paint(Display* d, Window w, GC gc, int width, int height) {
  const unsigned long colours[4] = {rgb(d, 255, 0, 0), rgb(d, 0, 255, 0), rgb(d, 255, 255, 255), rgb(d, 0, 0, 255)};
  const int hw = width / 2, hh = height / 2;
  const int x[4] = {0, hw, hw, 0}, y[4] = {0, 0, hh, hh};
  for (int i = 0; i < 4; ++i) {
    XSetForeground(d, gc, colours[i]);
    XFillRectangle(d, w, gc, x[i], y[i], static_cast<unsigned>(i == 1 || i == 2 ? width - hw : hw),
                   static_cast<unsigned>(i >= 2 ? height - hh : hh));
  }
  XFlush(d);
}

Window map_probe_window(Display* d, int x, int y, int width, int height) {
  const int screen = DefaultScreen(d);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(d, screen);
  attrs.event_mask =
      ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask | FocusChangeMask | StructureNotifyMask;
  Window w = XCreateWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
  XStoreName(d, w, "kestova-xprobe");
  // Ask a window manager, when one runs, to keep the requested place.
  XSizeHints hints{};
  hints.flags = USPosition | USSize | PPosition | PSize;
  hints.x = x;
  hints.y = y;
  hints.width = width;
  hints.height = height;
  XSetWMNormalHints(d, w, &hints);
  XMapRaised(d, w);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return w;
}

void print_ready(Display* d, Window w) {
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &rx, &ry, &child);
  std::printf("ready %d %d\n", rx, ry);
}

int run_window(Display* d, int x, int y, int width, int height) {
  Window w = map_probe_window(d, x, y, width, height);
  GC gc = XCreateGC(d, w, 0, nullptr);
  bool ready = false;
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) {
          paint(d, w, gc, width, height);
          if (!ready) {
            ready = true;
            print_ready(d, w);
          }
        }
        break;
      case ButtonPress:
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        std::printf("press %u %d %d\n", e.xbutton.button, e.xbutton.x, e.xbutton.y);
        break;
      case ButtonRelease: std::printf("release %u %d %d\n", e.xbutton.button, e.xbutton.x, e.xbutton.y); break;
      case KeyPress: {
        char text[64] = {};
        KeySym sym = NoSymbol;
        const int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
        std::string hex;
        for (int i = 0; i < n; ++i) {
          char b[3];
          std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(text[i]));
          hex += b;
        }
        const char* name = XKeysymToString(sym);
        std::printf("key %s %s\n", name ? name : "NoSymbol", hex.empty() ? "-" : hex.c_str());
        break;
      }
      case MappingNotify:
        // Text injection may bind a spare keycode to a new keysym just before
        // it types; read keys with the current map.
        XRefreshKeyboardMapping(&e.xmapping);
        break;
      case FocusIn: std::printf("focus\n"); break;
      default: break;
    }
  }
}

// The soak window: see the usage at the top of the file.
int run_soak(Display* d, int x, int y, int width, int height) {
  Window w = map_probe_window(d, x, y, width, height);
  GC gc = XCreateGC(d, w, 0, nullptr);
  const unsigned long marks[4] = {rgb(d, 255, 0, 0), rgb(d, 0, 255, 0), rgb(d, 0, 0, 255), rgb(d, 255, 255, 255)};
  const unsigned long stripes[2] = {rgb(d, 250, 200, 40), rgb(d, 30, 30, 120)};
  const int half = width / 2;
  unsigned presses = 0;
  unsigned tick = 0;
  bool ready = false;
  const auto paint_mark = [&] {
    XSetForeground(d, gc, marks[presses % 4]);
    XFillRectangle(d, w, gc, 0, 0, static_cast<unsigned>(half), static_cast<unsigned>(height));
  };
  const auto paint_stripes = [&] {
    const int band = 24;
    for (int sx = -2 * band; sx < width - half; sx += band) {
      XSetForeground(d, gc, stripes[((sx + 2 * band) / band) % 2]);
      const int left = half + sx + static_cast<int>(tick * 6 % (2 * band));
      const int from = std::max(left, half);
      const int to = std::min(left + band, width);
      if (to > from) XFillRectangle(d, w, gc, from, 0, static_cast<unsigned>(to - from), static_cast<unsigned>(height));
    }
  };
  const int fd = ConnectionNumber(d);
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == Expose && e.xexpose.count == 0) {
        paint_mark();
        paint_stripes();
        if (!ready) {
          ready = true;
          print_ready(d, w);
        }
      } else if (e.type == ButtonPress) {
        std::printf("press %u %d %d\n", e.xbutton.button, e.xbutton.x, e.xbutton.y);
        if (e.xbutton.button == 1) {
          ++presses;
          paint_mark();
        }
      }
    }
    XFlush(d);
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(fd, &read_set);
    timeval timeout{0, 50'000};
    if (select(fd + 1, &read_set, nullptr, nullptr, &timeout) == 0 && ready) {
      ++tick;
      paint_stripes();
    }
  }
}

int run_snap(Display* d, int x, int y, int width, int height) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return 1;
  std::printf("P6\n%d %d\n255\n", width, height);
  std::string row(static_cast<size_t>(width) * 3, '\0');
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(image, i, j);
      row[static_cast<size_t>(i) * 3] = static_cast<char>((p & image->red_mask) >> 16);
      row[static_cast<size_t>(i) * 3 + 1] = static_cast<char>((p & image->green_mask) >> 8);
      row[static_cast<size_t>(i) * 3 + 2] = static_cast<char>(p & image->blue_mask);
    }
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
  XDestroyImage(image);
  return 0;
}

// The screen watch: see the usage at the top of the file.
int run_watch(Display* d, int x, int y, int width, int height, Window window) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const auto start = std::chrono::steady_clock::now();
  const auto period = std::chrono::milliseconds(10);
  auto next = start;
  std::string line;
  for (;;) {
    XWindowAttributes attrs{};
    const bool mapped = XGetWindowAttributes(d, window, &attrs) != 0 && attrs.map_state == IsViewable;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return 1;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    line = std::to_string(ms.count()) + (mapped ? " 1 " : " 0 ");
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        const unsigned long p = XGetPixel(image, i, j);
        char b[7];
        std::snprintf(b, sizeof b, "%02x%02x%02x", static_cast<unsigned>((p & image->red_mask) >> 16) & 0xffu,
                      static_cast<unsigned>((p & image->green_mask) >> 8) & 0xffu,
                      static_cast<unsigned>(p & image->blue_mask) & 0xffu);
        line += b;
      }
    }
    XDestroyImage(image);
    std::printf("%s\n", line.c_str());
    // Wait for the next read, or for the end of standard input.
    next += period;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(next - std::chrono::steady_clock::now());
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(STDIN_FILENO, &read_set);
    timeval timeout{0, static_cast<suseconds_t>(std::max<long long>(0, left.count()))};
    if (select(STDIN_FILENO + 1, &read_set, nullptr, nullptr, &timeout) > 0) {
      char b[64];
      if (read(STDIN_FILENO, b, sizeof b) <= 0) return 0;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool watch = argc == 7 && std::strcmp(argv[1], "watch") == 0;
  if (argc != 6 && !watch) return usage();
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]), w = std::atoi(argv[4]), h = std::atoi(argv[5]);
  if (w <= 0 || h <= 0) return usage();
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "kestova-xprobe: cannot open display\n");
    return 1;
  }
  if (std::strcmp(argv[1], "window") == 0) return run_window(d, x, y, w, h);
  if (std::strcmp(argv[1], "soak") == 0) return run_soak(d, x, y, w, h);
  if (std::strcmp(argv[1], "snap") == 0) return run_snap(d, x, y, w, h);
  if (watch) return run_watch(d, x, y, w, h, static_cast<Window>(std::strtoul(argv[6], nullptr, 0)));
  return usage();
}
