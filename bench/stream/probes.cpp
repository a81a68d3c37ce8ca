/*
 * Records the encoder's measurement points in one shared set of totals. jpeg_start stamps the
 * calling thread's clocks in a thread_local slot. jpeg_done turns the difference into one call's
 * CPU and wall time and adds it, with the region's pixel count, to the totals under a mutex.
 * jpeg_discarded charges that thread's latest finished call to the discarded figures. A thread
 * must call jpeg_start before its own jpeg_done. reset_probes and probe_totals clear and copy the
 * totals under the same lock.
 */
#include "probes.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "stream/encode_probe.h"

namespace kestova {
namespace bench {
namespace {

std::mutex g_lock;
ProbeTotals g_totals;
std::atomic<bool> g_wall_only{false};

struct CallStart {
  double cpu = 0;
  double wall = 0;
  double last_cpu = 0;  // the thread's latest finished call, for a discard
};
// Per thread, so helper threads encoding at the same time each keep their own start stamps without
// taking the lock.
thread_local CallStart t_call;

double clock_ns(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

}  // namespace

double thread_cpu_ns() { return clock_ns(CLOCK_THREAD_CPUTIME_ID); }
double process_cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }
double wall_ns() { return clock_ns(CLOCK_MONOTONIC); }

void set_probe_clocks(ProbeClocks clocks) { g_wall_only = clocks == ProbeClocks::WallOnly; }

void reset_probes() {
  std::lock_guard lock(g_lock);
  g_totals = {};
}

ProbeTotals probe_totals() {
  std::lock_guard lock(g_lock);
  return g_totals;
}

}  // namespace bench

namespace encode_probe {

void jpeg_start() {
  bench::t_call.wall = bench::wall_ns();
  bench::t_call.cpu = bench::g_wall_only ? 0 : bench::thread_cpu_ns();
}

void jpeg_done(const Region& region, std::size_t) {
  const double wall = bench::wall_ns() - bench::t_call.wall;
  const double cpu = bench::g_wall_only ? wall : bench::thread_cpu_ns() - bench::t_call.cpu;
  bench::t_call.last_cpu = cpu;
  std::lock_guard lock(bench::g_lock);
  bench::g_totals.jpeg_cpu_ns += cpu;
  bench::g_totals.jpeg_wall_ns += wall;
  bench::g_totals.calls += 1;
  bench::g_totals.pixels += std::uint64_t{region.width} * region.height;
}

void jpeg_discarded(const Region& region) {
  std::lock_guard lock(bench::g_lock);
  bench::g_totals.discarded_cpu_ns += bench::t_call.last_cpu;
  bench::g_totals.discarded_calls += 1;
  bench::g_totals.discarded_pixels += std::uint64_t{region.width} * region.height;
}

void hashes_done() {
  const double wall = bench::wall_ns();
  // In wall-only mode -1 is stored, the value ProbeTotals starts with, so no CPU reading is
  // reported.
  const double now = bench::g_wall_only ? -1 : bench::thread_cpu_ns();
  std::lock_guard lock(bench::g_lock);
  bench::g_totals.hashes_done_cpu_ns = now;
  bench::g_totals.hashes_done_wall_ns = wall;
}

}  // namespace encode_probe
}  // namespace kestova
