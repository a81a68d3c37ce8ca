// Cost of one 1920 x 1080 frame on the X11 backend: acquisition after a
// change, MIT-SHM copy into the staging image and packing, and put_frame's
// copy under the FrameBuffer lock (also measured alone, with take_frame's).
// Then, in the same run, one grab and store against a memcpy of the same
// frame, interleaved round by round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#undef Status

#include "capture/capture_commands.h"
#include "capture/capture_session.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_duplication.h"

namespace kestova {
namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

FrameBuffer running_buffer() {
  FrameBuffer fb;
  fb.shared->with_locked([](FrameBufferState& s) {
    s.running = true;
    s.generation = 1;
    s.monitor = 0;
  });
  return fb;
}

// A capture session's work per frame, without its loop: the screen changes
// (a small rectangle drawn by a second client, outside the timing), the
// duplication wakes, stages, packs, and the frame is stored.
void BM_X11CaptureFrame(benchmark::State& state) {
  ::Display* painter = XOpenDisplay(nullptr);
  auto display = platform::x11::X11Display::connect();
  if (!painter || !display) {
    state.SkipWithError("no X display");
    if (painter) XCloseDisplay(painter);
    return;
  }
  platform::install(platform::Services{display.value(), std::make_shared<platform::x11::X11Duplication>(), nullptr});
  auto opened = open_duplication(platform::services(), 0);
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    XCloseDisplay(painter);
    return;
  }
  auto& dup = *opened.value();
  FrameBuffer fb = running_buffer();
  std::vector<std::uint8_t> packing;
  bool staged = false;
  const Window root = DefaultRootWindow(painter);
  GC gc = XCreateGC(painter, root, 0, nullptr);
  unsigned long colour = 0;
  double copy_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    XSetForeground(painter, gc, colour++ & 0xFFFFFF);
    XFillRectangle(painter, root, gc, 100, 100, 64, 64);
    XSync(painter, False);
    state.ResumeTiming();
    auto frame = dup.acquire_next_frame(1000);
    if (!frame) {
      state.SkipWithError(frame.error().c_str());
      break;
    }
    if (!staged) {
      if (!dup.create_staging(frame->width, frame->height, frame->format)) {
        state.SkipWithError("staging failed");
        break;
      }
      staged = true;
    }
    auto rows = dup.copy_and_map(packing);
    if (!rows) {
      state.SkipWithError(rows.error().c_str());
      break;
    }
    const auto t0 = std::chrono::steady_clock::now();
    put_frame(fb, 1, *rows, frame->width, frame->height);
    copy_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    dup.unmap();
  }
  state.counters["put_frame_ms"] = benchmark::Counter(copy_seconds * 1e3 / std::max<double>(1, state.iterations()));
  XFreeGC(painter, gc);
  opened.value().reset();
  platform::install({});
  XCloseDisplay(painter);
}
BENCHMARK(BM_X11CaptureFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// put_frame alone: the copy of one frame under the FrameBuffer lock.
void BM_PutFrame1080p(benchmark::State& state) {
  FrameBuffer fb = running_buffer();
  std::vector<std::uint8_t> frame(std::size_t{kWidth} * kHeight * 4, 0x5A);
  for (auto _ : state) {
    benchmark::DoNotOptimize(put_frame(fb, 1, frame, kWidth, kHeight));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_PutFrame1080p)->Unit(benchmark::kMillisecond);

// take_frame alone: the stream thread's copy out under the lock.
void BM_TakeFrame1080p(benchmark::State& state) {
  FrameBuffer fb = running_buffer();
  std::vector<std::uint8_t> frame(std::size_t{kWidth} * kHeight * 4, 0x5A);
  put_frame(fb, 1, frame, kWidth, kHeight);
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(take_frame(fb, out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_TakeFrame1080p)->Unit(benchmark::kMillisecond);

// The hand-over when the capture names what changed: a 512 x 448 area of a
// 1920 x 1080 frame stored, then taken into the stream thread's FrameCopy
// (which copies only what was stored since its last take); and a take of a
// frame already held (the stream thread's pass on an unchanged sequence).
void BM_PutTakeChangedArea1080p(benchmark::State& state) {
  FrameBuffer fb = running_buffer();
  std::vector<std::uint8_t> frame(std::size_t{kWidth} * kHeight * 4, 0x5A);
  std::uint64_t version = put_frame(fb, 1, frame, kWidth, kHeight, FrameDelta{});
  FrameCopy copy;
  (void)take_frame(fb, copy);
  const RowRange area[] = {{300, 748, 700, 1212}};
  for (auto _ : state) {
    version = put_frame(fb, 1, frame, kWidth, kHeight, FrameDelta{version, area});
    benchmark::DoNotOptimize(take_frame(fb, copy));
  }
}
BENCHMARK(BM_PutTakeChangedArea1080p)->Unit(benchmark::kMicrosecond);

void BM_TakeFrameCopyUnchanged1080p(benchmark::State& state) {
  FrameBuffer fb = running_buffer();
  std::vector<std::uint8_t> frame(std::size_t{kWidth} * kHeight * 4, 0x5A);
  put_frame(fb, 1, frame, kWidth, kHeight);
  FrameCopy copy;
  (void)take_frame(fb, copy);
  for (auto _ : state) benchmark::DoNotOptimize(take_frame(fb, copy));
}
BENCHMARK(BM_TakeFrameCopyUnchanged1080p)->Unit(benchmark::kMicrosecond);

double now_us() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void print_spread(const std::string& what, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-58s %7.3f  [%.3f .. %.3f]\n", what.c_str(), v[v.size() / 2], v.front(), v.back());
}

// (f) Each round: the screen changes (outside the timing); the duplication
// wakes for it; the frame is grabbed (MIT-SHM copy and packing) and stored in
// FrameBuffer; then the same frame's bytes are copied once with memcpy into a
// buffer of the same size. Wall time, median of the rounds.
void grab_against_memcpy(int rounds) {
  ::Display* painter = XOpenDisplay(nullptr);
  auto display = platform::x11::X11Display::connect();
  if (!painter || !display) {
    std::printf("(f) skipped: no X display\n");
    if (painter) XCloseDisplay(painter);
    return;
  }
  platform::install(platform::Services{display.value(), std::make_shared<platform::x11::X11Duplication>(), nullptr});
  auto opened = open_duplication(platform::services(), 0);
  if (!opened) {
    std::printf("(f) skipped: %s\n", opened.error().c_str());
    XCloseDisplay(painter);
    return;
  }
  auto& dup = *opened.value();
  FrameBuffer fb = running_buffer();
  std::vector<std::uint8_t> packing, copy;
  bool staged = false;
  const Window root = DefaultRootWindow(painter);
  GC gc = XCreateGC(painter, root, 0, nullptr);
  std::vector<double> grab_ratio, full_ratio, grab_ms, memcpy_ms;
  std::uint32_t width = 0, height = 0;
  for (int r = 0; r <= rounds; ++r) {
    XSetForeground(painter, gc, static_cast<unsigned long>(r * 7919) & 0xFFFFFF);
    XFillRectangle(painter, root, gc, 100, 100, 64, 64);
    XSync(painter, False);
    const double t0 = now_us();
    auto frame = dup.acquire_next_frame(1000);
    if (!frame) {
      std::printf("(f) stopped: %s\n", frame.error().c_str());
      break;
    }
    if (!staged) {
      if (!dup.create_staging(frame->width, frame->height, frame->format)) break;
      staged = true;
    }
    const double t1 = now_us();
    auto rows = dup.copy_and_map(packing);
    if (!rows) break;
    put_frame(fb, 1, *rows, frame->width, frame->height);
    const double t2 = now_us();
    copy.resize(rows->size());
    const double t3 = now_us();
    std::memcpy(copy.data(), rows->data(), rows->size());
    benchmark::ClobberMemory();
    const double t4 = now_us();
    dup.unmap();
    width = frame->width;
    height = frame->height;
    if (r == 0) continue;  // the first round sets up the staging image
    grab_ratio.push_back((t2 - t1) / (t4 - t3));
    full_ratio.push_back((t2 - t0) / (t4 - t3));
    grab_ms.push_back((t2 - t1) / 1e3);
    memcpy_ms.push_back((t4 - t3) / 1e3);
  }
  XFreeGC(painter, gc);
  opened.value().reset();
  platform::install({});
  XCloseDisplay(painter);
  if (grab_ratio.empty()) return;
  std::printf(
      "\n(f) one X11 grab and store, %ux%u, against memcpy of the same frame (median "
      "[min .. max] of %zu rounds, same run)\n",
      width, height, grab_ratio.size());
  print_spread("(f) grab (MIT-SHM copy, packing) + store / memcpy", grab_ratio);
  print_spread("(f) wake + grab + store / memcpy", full_ratio);
  print_spread("    grab + store, ms", grab_ms);
  print_spread("    memcpy, ms", memcpy_ms);
}

}  // namespace
}  // namespace kestova

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  kestova::grab_against_memcpy(21);
  benchmark::Shutdown();
  return 0;
}
