// CPU per picture of the native capture and stream path on a real X screen:
// the capture session (X11 backend) and one stream thread run as in the
// agent, while a second X client animates a 512 x 448 area of the
// 1920 x 1080 screen every 16 ms (stripes that move by 8 pixels). The
// channel acknowledges every packet at once, as a page that keeps up does.
// Each round reports the pictures sent and the CPU time per picture of this
// process and of the X server (its pid from the connection's peer).
//
//   with-xvfb pipeline_bench [ROUNDS [SECONDS]]
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#undef Status

#include "capture/capture_commands.h"
#include "capture/capture_session.h"
#include "host/channel.h"
#include "platform/x11/x11_services.h"
#include "stream/stream_commands.h"
#include "stream/stream_loop.h"

namespace kestova {
namespace {

constexpr int kAreaX = 700, kAreaY = 300, kAreaW = 512, kAreaH = 448;

class AckingChannel final : public host::FrameChannel {
 public:
  explicit AckingChannel(StreamControl& control) : control_(control) {}
  kestova::Status send(std::span<const std::uint8_t> message) override {
    bytes_ += message.size();
    ++packets_;
    // The last packet of a frame brings the count in flight to 0.
    if (control_.in_flight.load() <= 1) ++frames_;
    frame_ack(control_, false);
    return {};
  }
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<std::uint64_t> packets_{0};
  std::atomic<std::uint64_t> bytes_{0};

 private:
  StreamControl& control_;
};

double process_cpu_s() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a process, from /proc/PID/stat.
double pid_cpu_s(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int server_pid(::Display* dpy) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(ConnectionNumber(dpy), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
  return cred.pid;
}

// The painter's animation: vertical stripes across the area that move by
// 8 pixels every period.
void animate(::Display* d, Window w, std::atomic<bool>& stop) {
  GC gc = XCreateGC(d, w, 0, nullptr);
  const int screen = DefaultScreen(d);
  for (unsigned step = 0; !stop.load(); ++step) {
    XSetForeground(d, gc, WhitePixel(d, screen));
    XFillRectangle(d, w, gc, 0, 0, kAreaW, kAreaH);
    XSetForeground(d, gc, 0x3366cc);
    for (int x = -32 + static_cast<int>((step * 8) % 32); x < kAreaW; x += 32) {
      XFillRectangle(d, w, gc, x, 0, 16, kAreaH);
    }
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  XFreeGC(d, gc);
}

void print_spread(const char* what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-34s median %8.3f  min %8.3f  max %8.3f\n", what, v[v.size() / 2], v.front(), v.back());
}

int run(int rounds, double seconds) {
  ::Display* painter = XOpenDisplay(nullptr);
  auto services = platform::x11::make_x11_services();
  if (!painter || !services) {
    std::printf("skipped: no X display\n");
    return 0;
  }
  const int xpid = server_pid(painter);
  const Window root = DefaultRootWindow(painter);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = WhitePixel(painter, DefaultScreen(painter));
  const Window w = XCreateWindow(painter, root, kAreaX, kAreaY, kAreaW, kAreaH, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
  XMapRaised(painter, w);
  XSync(painter, False);

  platform::install(*services);
  FrameBuffer frames;
  auto control = std::make_shared<StreamControl>();
  ensure_capture(frames, 0);
  const std::uint64_t id = control->generation.fetch_add(1) + 1;
  control->keyframe_requested.store(true);
  auto channel = std::make_shared<AckingChannel>(*control);
  std::thread streamer([&] { stream_loop(frames, control, channel, id, *services->system, real_clock()); });

  std::atomic<bool> stop{false};
  std::thread anim([&] { animate(painter, w, stop); });
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // key frame and warm-up

  std::vector<double> fps, own_ms, x_ms, total_ms, kb;
  for (int r = 0; r < rounds; ++r) {
    const std::uint64_t f0 = channel->frames_.load(), b0 = channel->bytes_.load();
    const double c0 = process_cpu_s(), x0 = xpid ? pid_cpu_s(xpid) : 0;
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double own = process_cpu_s() - c0, xs = xpid ? pid_cpu_s(xpid) - x0 : 0;
    const double n = static_cast<double>(std::max<std::uint64_t>(1, channel->frames_.load() - f0));
    fps.push_back(n / wall);
    own_ms.push_back(own * 1e3 / n);
    x_ms.push_back(xs * 1e3 / n);
    total_ms.push_back((own + xs) * 1e3 / n);
    kb.push_back(static_cast<double>(channel->bytes_.load() - b0) / n / 1024);
    std::printf("round %d: %.1f pictures/s, process %.3f ms, X server %.3f ms CPU per picture\n", r + 1, fps.back(),
                own_ms.back(), x_ms.back());
  }
  stop.store(true);
  anim.join();
  end_capture_session(frames);
  control->generation.fetch_add(1);
  streamer.join();
  while (capture_threads_alive() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  print_spread("pictures per second", fps);
  print_spread("process CPU ms per picture", own_ms);
  print_spread("X server CPU ms per picture", x_ms);
  print_spread("both, CPU ms per picture", total_ms);
  print_spread("packet KiB per picture", kb);
  platform::install({});
  XDestroyWindow(painter, w);
  XCloseDisplay(painter);
  return 0;
}

}  // namespace
}  // namespace kestova

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  return kestova::run(std::max(1, rounds), std::max(0.5, seconds));
}
