// A shaped IP link between two network namespaces, in user space, for kernels
// without the netem queueing discipline.
//
//   kestova-link [--delay MS] [--jitter MS] [--loss PERCENT] [--rate KBIT]
//                [--backlog MS] [--seed N]
//
// Run as root (or root of a user namespace) inside a network namespace "A".
// It makes the TUN device kvl0 (198.51.100.1/30) in A, then a new network
// namespace "B" with loopback up and the TUN device kvl1 (198.51.100.2/30)
// carrying B's default route. Every IP packet between the two crosses this
// process, which in each direction on its own:
//   - drops a packet with the loss probability;
//   - sends at the rate (a packet leaves the queue when the one before it has
//     been "on the wire" for its length at that rate), and drops a packet
//     that finds more than the backlog's worth of bytes queued ahead of it;
//   - delivers it delay ± jitter (uniform) later, never before the packet
//     before it (no reordering, as netem's rate mode).
// It prints "ready PID" once both devices are up: enter B with
// `nsenter --net=/proc/PID/ns/net CMD`. On SIGUSR1 and at exit it prints one
// line per direction: "link a>b sent N lost N overflow N bytes N" (and b>a).
// It ends on SIGTERM or SIGINT; B goes with it.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

struct Options {
  double delay_ms = 40;
  double jitter_ms = 10;
  double loss = 0.01;  // probability
  double rate_kbit = 4000;
  double backlog_ms = 250;  // queue bound, as time on the wire at the rate
  unsigned seed = 1;
};

struct Packet {
  Clock::time_point due;
  std::vector<char> bytes;
};

struct Direction {
  Direction(const char* n, int f, int t) : name(n), from(f), to(t) {}
  const char* name;
  int from;
  int to;
  Clock::time_point wire_free{};  // when the last accepted packet has left the queue
  Clock::time_point last_due{};
  std::deque<Packet> queue;
  std::uint64_t sent = 0, lost = 0, overflow = 0, bytes = 0;
};

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_report = 0;

int open_tun(const char* name) {
  const int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool sh(const std::string& command) {
  if (std::system(command.c_str()) == 0) return true;
  std::fprintf(stderr, "kestova-link: failed: %s\n", command.c_str());
  return false;
}

void report(const Direction& d) {
  std::printf("link %s sent %llu lost %llu overflow %llu bytes %llu\n", d.name, static_cast<unsigned long long>(d.sent),
              static_cast<unsigned long long>(d.lost), static_cast<unsigned long long>(d.overflow),
              static_cast<unsigned long long>(d.bytes));
}

// Reads every packet waiting on the direction's source and queues or drops it.
void take(Direction& d, const Options& o, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(d.from, buffer, sizeof buffer);
    if (n <= 0) return;
    const auto now = Clock::now();
    if (unit(rng) < o.loss) {
      ++d.lost;
      continue;
    }
    const auto start = std::max(now, d.wire_free);
    const double queued_ms = Ms(start - now).count();
    if (queued_ms > o.backlog_ms) {
      ++d.overflow;
      continue;
    }
    const auto on_wire = std::chrono::duration_cast<Clock::duration>(Ms(n * 8.0 / o.rate_kbit));
    d.wire_free = start + on_wire;
    const double jitter = o.jitter_ms > 0 ? (unit(rng) * 2 - 1) * o.jitter_ms : 0;
    auto due = d.wire_free + std::chrono::duration_cast<Clock::duration>(Ms(std::max(0.0, o.delay_ms + jitter)));
    due = std::max(due, d.last_due);
    d.last_due = due;
    d.queue.push_back(Packet{due, std::vector<char>(buffer, buffer + n)});
  }
}

// Writes every queued packet whose time has come.
void deliver(Direction& d) {
  const auto now = Clock::now();
  while (!d.queue.empty() && d.queue.front().due <= now) {
    const Packet& p = d.queue.front();
    if (write(d.to, p.bytes.data(), p.bytes.size()) == static_cast<ssize_t>(p.bytes.size())) {
      ++d.sent;
      d.bytes += p.bytes.size();
    }
    d.queue.pop_front();
  }
}

int parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return 2;
    const double v = std::atof(argv[++i]);
    if (a == "--delay") o.delay_ms = v;
    else if (a == "--jitter") o.jitter_ms = v;
    else if (a == "--loss") o.loss = v / 100.0;
    else if (a == "--rate") o.rate_kbit = v;
    else if (a == "--backlog") o.backlog_ms = v;
    else if (a == "--seed") o.seed = static_cast<unsigned>(v);
    else return 2;
  }
  return o.rate_kbit > 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (parse(argc, argv, o) != 0) {
    std::fprintf(
        stderr,
        "usage: kestova-link [--delay MS] [--jitter MS] [--loss PERCENT] [--rate KBIT] [--backlog MS] [--seed N]\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int a = open_tun("kvl0");
  if (a < 0) {
    std::perror("kestova-link: TUN device in the first namespace");
    return 1;
  }
  if (!sh("ip addr add 198.51.100.1/30 dev kvl0 && ip link set kvl0 mtu 1400 up")) return 1;
  // The device made above stays in the first namespace; the next one is made
  // in the new namespace this process now lives in.
  if (unshare(CLONE_NEWNET) != 0) {
    std::perror("kestova-link: new network namespace");
    return 1;
  }
  const int b = open_tun("kvl1");
  if (b < 0) {
    std::perror("kestova-link: TUN device in the second namespace");
    return 1;
  }
  if (!sh("ip link set lo up && ip addr add 198.51.100.2/30 dev kvl1 && ip link set kvl1 mtu 1400 up && "
          "ip route add default via 198.51.100.1 dev kvl1"))
    return 1;

  struct sigaction sa {};
  sa.sa_handler = [](int) { g_stop = 1; };
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = [](int) { g_report = 1; };
  sigaction(SIGUSR1, &sa, nullptr);

  std::mt19937_64 rng(o.seed);
  Direction ab{"a>b", a, b};
  Direction ba{"b>a", b, a};
  std::printf("ready %d\n", static_cast<int>(getpid()));

  while (!g_stop) {
    int timeout = -1;
    const auto now = Clock::now();
    for (const Direction* d : {&ab, &ba}) {
      if (d->queue.empty()) continue;
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(d->queue.front().due - now).count();
      const int w = static_cast<int>(std::max<long long>(0, wait));
      timeout = timeout < 0 ? w : std::min(timeout, w);
    }
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    const int r = poll(fds, 2, timeout);
    if (r > 0) {
      if (fds[0].revents & POLLIN) take(ab, o, rng);
      if (fds[1].revents & POLLIN) take(ba, o, rng);
    }
    deliver(ab);
    deliver(ba);
    if (g_report) {
      g_report = 0;
      report(ab);
      report(ba);
    }
  }
  report(ab);
  report(ba);
  return 0;
}
