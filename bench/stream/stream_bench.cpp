// Frame pipeline benchmarks: a Google Benchmark table, then the figures that
// matter as ratios measured in the same run:
//  (a) the tile-hash pass over a cold frame against memcpy of that frame,
//      interleaved;
//  (b) key-frame passes against their own TurboJPEG calls, timed inside the
//      pass (in_pass.cpp);
//  (c) an unchanged pass against the hash pass, and one changed tile inside
//      a full frame against a raw 64 x 64 encode (in_pass.cpp);
//  (d) bytes per key frame, and heap allocations per pass.
// `--quick` runs every benchmark for a moment only (for CI); `--rounds=N`
// sets the rounds of the same-run figures; `--in-pass-only`, `--in-pass=key`
// and `--in-pass=tile` print only the in-pass figures, or one part of them.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "in_pass.h"
#include "stream/frame_encoder.h"
#include "stream/region_encode.h"
#include "stream/region_split.h"
#include "stream/tile_hash.h"

// Counts operator new calls, to show which passes allocate. (GCC takes the
// replaced pair for a mismatch between new and free.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Incremented by every replaced operator new. The passes read it before and after a call and take
// the difference. Relaxed order is enough because only the count is used.
std::atomic<long> g_allocations{0};
}
// Replaces the global allocator so every new expression is counted. A zero-byte request still asks
// malloc for one byte, so a distinct non-null pointer comes back. Failure throws bad_alloc, as the
// standard operator new does.
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Both deletes are replaced so memory from the malloc-backed new goes back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestova {
namespace {

// Hashes one tile row at a time. Row ty writes its tiles_x hashes into the slice of out starting
// at ty * tiles_x, so out must hold at least tile_grid(w, h).count() entries.
void hash_frame(const std::vector<std::uint8_t>& f, std::uint32_t w, std::uint32_t h, std::vector<std::uint64_t>& out) {
  const TileGrid g = tile_grid(w, h);
  for (std::uint32_t ty = 0; ty < g.tiles_y; ++ty) {
    hash_tile_row(f, w, h, ty, std::span(out).subspan(std::size_t{ty} * g.tiles_x, g.tiles_x));
  }
}

// (a) ------------------------------------------------------------------------
void BM_MemcpyCold(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const Frame& f = desktop(w, h);
  std::vector<std::uint8_t> dst(f.bytes.size(), 1);
  for (auto _ : state) {
    // Source and destination are both evicted outside the timed region, so each copy starts from
    // memory rather than cache and only the memcpy is timed.
    state.PauseTiming();
    evict(f.bytes.data(), f.bytes.size());
    evict(dst.data(), dst.size());
    state.ResumeTiming();
    std::memcpy(dst.data(), f.bytes.data(), f.bytes.size());
    benchmark::ClobberMemory();
  }
  // Throughput is reported against the frame's byte count, so the cold copy and cold hash pass can
  // be read side by side.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

void BM_HashPassCold(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const Frame& f = desktop(w, h);
  std::vector<std::uint64_t> hashes(tile_grid(w, h).count());
  for (auto _ : state) {
    state.PauseTiming();
    // Only the frame is evicted. The small hash vector stays cached, as it would in a real pass.
    evict(f.bytes.data(), f.bytes.size());
    state.ResumeTiming();
    hash_frame(f.bytes, w, h, hashes);
    benchmark::DoNotOptimize(hashes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

// The one-tile-at-a-time loop, for comparison.
void BM_HashOneTileAtATimeCold(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const Frame& f = desktop(w, h);
  const TileGrid g = tile_grid(w, h);
  std::vector<std::uint64_t> hashes(g.count());
  for (auto _ : state) {
    state.PauseTiming();
    evict(f.bytes.data(), f.bytes.size());
    state.ResumeTiming();
    // Tiles are clipped at the right and bottom edges. At 1080 rows, the last tile row ty = 16
    // gets min(64, 1080 - 1024) = 56 rows, while 1920 columns fill exactly 30 full-width tiles.
    for (std::uint32_t ty = 0; ty < g.tiles_y; ++ty) {
      for (std::uint32_t tx = 0; tx < g.tiles_x; ++tx) {
        hashes[std::size_t{ty} * g.tiles_x + tx] =
            hash_tile(f.bytes, std::size_t{w} * 4, tx, ty, std::min(64u, w - tx * 64), std::min(64u, h - ty * 64));
      }
    }
    benchmark::DoNotOptimize(hashes.data());
  }
}

// (b) ------------------------------------------------------------------------
int compress(tjhandle tj, const std::uint8_t* src, int w, int pitch, int h, int quality,
             std::vector<std::uint8_t>& out) {
  // The output is sized for tjBufSize's 4:4:4 worst case, so with TJFLAG_NOREALLOC TurboJPEG
  // writes straight into the caller's vector. The vector only ever grows, so repeated calls reuse
  // it. The result is the JPEG length, or -1 when tjCompress2 fails.
  const unsigned long worst = tjBufSize(w, h, TJSAMP_444);
  if (out.size() < worst) out.resize(worst);
  unsigned char* p = out.data();
  unsigned long len = worst;
  if (tjCompress2(tj, src, w, pitch, h, TJPF_BGRX, &p, &len, TJSAMP_444, quality, TJFLAG_NOREALLOC) != 0) {
    return -1;
  }
  return static_cast<int>(len);
}

// Every rectangle that a key-frame pass hands to the encoder, re-cut
// attempts included, found by running the pass's own cutting rules.
void attempted(const std::vector<std::uint8_t>& f, std::size_t stride, const Region& r, JpegScratch& scratch,
               std::vector<Region>& out) {
  // A region above kMaxRegionArea is not recorded itself. It is split into ceil(area /
  // kMaxRegionArea) parts, each handled recursively. For example, an area 2.5 times the limit
  // gives 3 parts.
  const std::uint64_t area = std::uint64_t{r.width} * r.height;
  if (area > kMaxRegionArea) {
    for (const Region& s : split_region(r, (area + kMaxRegionArea - 1) / kMaxRegionArea)) {
      attempted(f, stride, s, scratch, out);
    }
    return;
  }
  // Every region within the area limit is recorded and then encoded at quality 62. A JPEG above
  // kMaxRegionJpeg is split into ceil(size / kMaxRegionJpeg) strips, and each strip is recorded
  // and possibly re-cut in turn. The list therefore holds both the thrown-away attempt and its
  // replacements.
  out.push_back(r);
  const auto jpeg = encode_region_jpeg(f, stride, r, 62, scratch);
  if (!jpeg || jpeg->size() <= kMaxRegionJpeg) return;
  const auto strips = split_region(r, (jpeg->size() + kMaxRegionJpeg - 1) / kMaxRegionJpeg);
  // When the split gives fewer than two strips, the oversized JPEG stands and the recursion stops
  // here.
  if (strips.size() < 2) return;
  for (const Region& s : strips) attempted(f, stride, s, scratch, out);
}

void BM_KeyFramePass(benchmark::State& state) {
  const Frame& f = desktop(1920, 1080);
  FrameEncoder enc(bench::bench_system());
  std::size_t bytes = 0, packets = 0;
  for (auto _ : state) {
    // Reset before each pass, so every iteration starts with no previous frame and encodes the
    // whole frame as a key frame.
    enc.reset();
    const auto& p = enc.encode(f.bytes, f.width, f.height, 62);
    // Packets and bytes are kept from the last iteration only. Every iteration encodes the same
    // frame from a reset.
    packets = p.size();
    bytes = 0;
    for (const auto& b : p) bytes += b.size();
  }
  state.counters["packets"] = static_cast<double>(packets);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_KeyFrameEncoderCalls(benchmark::State& state) {
  const Frame& f = desktop(1920, 1080);
  JpegScratch scratch;
  std::vector<Region> regions;
  // The rectangle list is built once, untimed. The loop then times only raw TurboJPEG calls on
  // those rectangles with one shared handle, to set beside BM_KeyFramePass.
  attempted(f.bytes, 1920 * 4, Region{0, 0, 1920, 1080}, scratch, regions);
  tjhandle tj = tjInitCompress();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    for (const Region& r : regions) {
      // Each rectangle starts at row y, column x, with 4 bytes a pixel and a 1920 * 4 stride. A
      // region at (640, 320) starts (320 * 1920 + 640) * 4 = 2,460,160 bytes in.
      benchmark::DoNotOptimize(compress(tj, f.bytes.data() + (std::size_t{r.y} * 1920 + r.x) * 4,
                                        static_cast<int>(r.width), 1920 * 4, static_cast<int>(r.height), 62, out));
    }
  }
  tjDestroy(tj);
  state.counters["calls"] = static_cast<double>(regions.size());
}

void BM_WholeFrameCompression(benchmark::State& state) {
  const Frame& f = desktop(1920, 1080);
  tjhandle tj = tjInitCompress();
  std::vector<std::uint8_t> out;
  int len = 0;
  // The whole frame goes through a single call. The bytes counter holds the last iteration's JPEG
  // length.
  for (auto _ : state) len = compress(tj, f.bytes.data(), 1920, 1920 * 4, 1080, 62, out);
  tjDestroy(tj);
  state.counters["bytes"] = len;
}

// (c) ------------------------------------------------------------------------
void BM_HashPassWarm(benchmark::State& state) {
  const Frame& f = desktop(1920, 1080);
  std::vector<std::uint64_t> hashes(tile_grid(1920, 1080).count());
  for (auto _ : state) {
    // No eviction here: the frame stays cached between iterations, unlike BM_HashPassCold.
    hash_frame(f.bytes, 1920, 1080, hashes);
    benchmark::DoNotOptimize(hashes.data());
  }
}

void BM_UnchangedPass(benchmark::State& state) {
  const Frame& f = desktop(1920, 1080);
  FrameEncoder enc(bench::bench_system());
  (void)enc.encode(f.bytes, 1920, 1080, 62);
  // The untimed first encode leaves the encoder holding this frame, so every timed encode sees no
  // change. Only the encode call sits between the two allocation readings.
  long allocations = 0;
  for (auto _ : state) {
    const long before = g_allocations.load();
    benchmark::DoNotOptimize(enc.encode(f.bytes, 1920, 1080, 62).size());
    allocations += g_allocations.load() - before;
  }
  // Average allocations per pass over all iterations.
  state.counters["allocs/pass"] = static_cast<double>(allocations) / state.iterations();
}

void BM_OneTilePass(benchmark::State& state) {
  // Held by value because the loop writes into its pixels.
  Frame f = desktop(1920, 1080);
  FrameEncoder enc(bench::bench_system());
  (void)enc.encode(f.bytes, 1920, 1080, 62);
  long allocations = 0;
  std::uint8_t v = 0;
  for (auto _ : state) {
    // The wrapping counter makes each pass's pixel differ from the previous pass's, so exactly one
    // tile is dirty every time.
    f.px(640 + 10, 320 + 10)[1] = ++v;  // tile (10, 5)
    const long before = g_allocations.load();
    benchmark::DoNotOptimize(enc.encode(f.bytes, 1920, 1080, 62).size());
    allocations += g_allocations.load() - before;
  }
  state.counters["allocs/pass"] = static_cast<double>(allocations) / state.iterations();
}

void BM_OneTileCompression(benchmark::State& state) {
  const Frame& f = desktop(1920, 1080);
  tjhandle tj = tjInitCompress();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    // The raw TurboJPEG cost of that same tile, at pixel (640, 320), without the pass around it.
    benchmark::DoNotOptimize(
        compress(tj, f.bytes.data() + (std::size_t{320} * 1920 + 640) * 4, 64, 1920 * 4, 64, 62, out));
  }
  tjDestroy(tj);
}

// The row copy into the scratch buffer and the compression of one tile.
void BM_OneTileEncodeRegionJpeg(benchmark::State& state) {
  const Frame& f = desktop(1920, 1080);
  JpegScratch scratch;
  for (auto _ : state) {
    // One scratch is reused across iterations, as in the encoder.
    benchmark::DoNotOptimize(encode_region_jpeg(f.bytes, 1920 * 4, {640, 320, 64, 64}, 62, scratch));
  }
}
BENCHMARK(BM_OneTileEncodeRegionJpeg)->Unit(benchmark::kMicrosecond);

// (d) ------------------------------------------------------------------------
void BM_KeyFrameBytes(benchmark::State& state) {
  const bool photo = state.range(0) != 0;
  const auto quality = static_cast<std::uint8_t>(state.range(1));
  // Built once and shared by every argument set that asks for photo content.
  static const Frame photo_f = photo_frame(1920, 1080);
  const Frame& f = photo ? photo_f : desktop(1920, 1080);
  FrameEncoder enc(bench::bench_system());
  std::size_t bytes = 0, packets = 0;
  for (auto _ : state) {
    enc.reset();
    const auto& p = enc.encode(f.bytes, 1920, 1080, quality);
    packets = p.size();
    bytes = 0;
    for (const auto& b : p) bytes += b.size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["packets"] = static_cast<double>(packets);
  state.SetLabel(photo ? "photo" : "desktop");
}

BENCHMARK(BM_MemcpyCold)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashPassCold)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HashOneTileAtATimeCold)->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyFramePass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyFrameEncoderCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFrameCompression)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashPassWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnchangedPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneTilePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OneTileCompression)->Unit(benchmark::kMicrosecond);
// BM_KeyFrameBytes covers all four pairs of content (0 desktop, 1 photo) and quality (62, 42).
BENCHMARK(BM_KeyFrameBytes)->ArgsProduct({{0, 1}, {62, 42}})->Unit(benchmark::kMillisecond);

// Same-run ratios, measured interleaved: each round times every function of
// a group once, one after the other, in thread CPU time, and the median of
// the rounds is kept, so a slow drift of the machine's load hits all sides
// alike.
double thread_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e9 + static_cast<double>(ts.tv_nsec);
}

struct Timed {
  std::function<void()> run;
  // Runs before each timing, outside the timed span.
  std::function<void()> before = [] {};  // untimed, e.g. cache eviction
  int reps = 1;                          // calls per timing
};

// Per-function samples, one per round.
using Samples = std::vector<std::vector<double>>;
// Returns one vector per function, with one sample per round. Each sample is the mean over reps
// calls. Within a round the functions run in group order, so their samples from the same round sit
// close together in time.
Samples interleaved(const std::vector<Timed>& group, int rounds) {
  Samples t(group.size());
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      group[i].before();
      const double t0 = thread_cpu_ns();
      for (int k = 0; k < group[i].reps; ++k) group[i].run();
      // Dividing by reps gives time per call. For example, 4 reps taking 200 us record 50 us.
      t[i].push_back((thread_cpu_ns() - t0) / group[i].reps);
    }
  }
  return t;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Takes v by value, so the caller's samples keep their order. For an even count it returns the
  // upper middle: with 4 samples, the third smallest.
  return v[v.size() / 2];
}

// The median over the rounds of a's time over b's time in the same round.
void print_ratio(const char* what, const Samples& s, std::size_t a, std::size_t b) {
  std::vector<double> r;
  // Each round's ratio pairs samples from the same round. interleaved gives every function the
  // same number of samples.
  for (std::size_t i = 0; i < s[a].size(); ++i) r.push_back(s[a][i] / s[b][i]);
  const auto [lo, hi] = std::minmax_element(r.begin(), r.end());
  // Prints the median ratio, its lowest and highest round, and each side's median time in
  // microseconds.
  std::printf("%-56s %7.3f  [%.3f .. %.3f]  (%.1f us / %.1f us)\n", what, median(r), *lo, *hi, median(s[a]) / 1e3,
              median(s[b]) / 1e3);
}

void same_run_ratios(int rounds) {
  std::printf("\nSame-run ratios (interleaved, median of %d rounds, thread CPU time)\n", rounds);
  // (a)
  for (auto [w, h] : {std::pair{1280u, 720u}, std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
    const Frame& f = desktop(w, h);
    std::vector<std::uint8_t> dst(f.bytes.size(), 1);
    std::vector<std::uint64_t> hashes(tile_grid(w, h).count());
    const TileGrid g = tile_grid(w, h);
    // Evicts both buffers before every function, including the hash passes that never touch dst,
    // so all three start equally cold.
    auto cold = [&] {
      evict(f.bytes.data(), f.bytes.size());
      evict(dst.data(), dst.size());
    };
    const auto m = interleaved({{[&] { std::memcpy(dst.data(), f.bytes.data(), f.bytes.size()); }, cold},
                                {[&] { hash_frame(f.bytes, w, h, hashes); }, cold},
                                {[&] {
                                   for (std::uint32_t ty = 0; ty < g.tiles_y; ++ty) {
                                     for (std::uint32_t tx = 0; tx < g.tiles_x; ++tx) {
                                       hashes[std::size_t{ty} * g.tiles_x + tx] =
                                           hash_tile(f.bytes, std::size_t{w} * 4, tx, ty, std::min(64u, w - tx * 64),
                                                     std::min(64u, h - ty * 64));
                                     }
                                   }
                                 },
                                 cold}},
                               rounds);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // Index 1 (hash pass) is taken over index 0 (memcpy). The line below uses index 2 (one tile at
    // a time).
    print_ratio(("(a) hash pass / memcpy, cold " + size).c_str(), m, 1, 0);
    print_ratio(("    one tile at a time / memcpy, cold " + size).c_str(), m, 2, 0);
  }
  // (c)
  Frame f = desktop(1920, 1080);
  // Its first, untimed encode makes every later encode of this same frame an unchanged pass.
  FrameEncoder steady(bench::bench_system(), 0);  // hashes on this thread, as the hash pass it is compared with
  (void)steady.encode(f.bytes, 1920, 1080, 62);
  std::vector<std::uint64_t> hashes(tile_grid(1920, 1080).count());
  std::uint8_t v = 0;
  // Both run once untimed first, so neither pays for a cache refill.
  auto warm = [](std::function<void()> run, int reps) { return Timed{run, run, reps}; };
  // Each sample is the mean of 4 calls.
  const auto m = interleaved({warm([&] { (void)steady.encode(f.bytes, 1920, 1080, 62); }, 4),
                              warm([&] { hash_frame(f.bytes, 1920, 1080, hashes); }, 4)},
                             rounds);
  print_ratio("(c) unchanged pass / hash pass (same warm frame)", m, 0, 1);
  // (d)
  for (bool photo : {false, true}) {
    // Each content and quality pair gets a fresh encoder, so every printed figure is one key
    // frame's bytes.
    const Frame p = photo ? photo_frame(1920, 1080) : desktop_frame(1920, 1080);
    for (std::uint8_t q : {std::uint8_t{62}, std::uint8_t{42}}) {
      FrameEncoder enc(bench::bench_system());
      std::size_t bytes = 0;
      const auto& packets = enc.encode(p.bytes, 1920, 1080, q);
      for (const auto& b : packets) bytes += b.size();
      std::printf("(d) key frame, %-7s q%d: %8zu bytes in %zu packets\n", photo ? "photo" : "desktop", q, bytes,
                  packets.size());
    }
  }
  // Two passes settle the encoder on the frame and a third follows one tile change. The ten
  // counted passes then either change that tile each time or leave the frame alone.
  for (bool change : {false, true}) {
    FrameEncoder enc(bench::bench_system());
    (void)enc.encode(f.bytes, 1920, 1080, 62);
    (void)enc.encode(f.bytes, 1920, 1080, 62);
    f.px(650, 330)[1] = ++v;
    (void)enc.encode(f.bytes, 1920, 1080, 62);
    const long before = g_allocations.load();
    for (int i = 0; i < 10; ++i) {
      if (change) f.px(650, 330)[1] = ++v;
      (void)enc.encode(f.bytes, 1920, 1080, 62);
    }
    // Divides by 10, the number of counted passes.
    std::printf("(d) heap allocations per pass, %s: %.1f\n", change ? "one tile changed" : "unchanged frame",
                (g_allocations.load() - before) / 10.0);
  }
}

}  // namespace
}  // namespace kestova

int main(int argc, char** argv) {
  // Copied into a vector so this program's own flags can be erased before Google Benchmark sees
  // what is left.
  std::vector<char*> args(argv, argv + argc);
  bool quick = false;
  int rounds = 0;  // 0: the default for the mode
  bool only_in_pass = false;
  std::string part;  // "key" or "tile": only that part of the in-pass figures
  for (auto it = args.begin(); it != args.end();) {
    if (std::string(*it) == "--quick") {
      quick = true;
      it = args.erase(it);
    } else if (std::string(*it) == "--in-pass-only") {
      only_in_pass = true;
      it = args.erase(it);
    } else if (std::string(*it).rfind("--in-pass=", 0) == 0) {
      only_in_pass = true;
      // Skips the 10 characters of "--in-pass=", so "--in-pass=key" leaves part as "key".
      part = *it + 10;
      it = args.erase(it);
    } else if (std::string(*it).rfind("--rounds=", 0) == 0) {
      // Skips the 9 characters of "--rounds=". Values below 3, including text that atoi reads as
      // 0, become 3.
      rounds = std::max(3, std::atoi(*it + 9));
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  // Static and writable so the char* pushed into args stays valid while Google Benchmark reads it.
  static char min_time[] = "--benchmark_min_time=0.01";
  if (quick) args.push_back(min_time);
  int n = static_cast<int>(args.size());
  // Initialize removes the flags it recognises and updates n.
  benchmark::Initialize(&n, args.data());
  if (!only_in_pass) {
    benchmark::RunSpecifiedBenchmarks();
    // Without --rounds, the same-run figures take 31 rounds, or 5 with --quick.
    kestova::same_run_ratios(rounds > 0 ? rounds : quick ? 5 : 31);
  }
  // The in-pass figures always run: 11 rounds by default, 3 with --quick.
  kestova::bench::in_pass_ratios(rounds > 0 ? rounds : quick ? 3 : 11, part);
  benchmark::Shutdown();
  return 0;
}
