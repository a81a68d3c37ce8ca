#include "in_pass.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_frames.h"
#include "platform/fake/fake_system.h"
#include "probes.h"
#include "stream/frame_encoder.h"

namespace kestova::bench {

platform::System& bench_system() {
  static platform::fake::FakeSystem system;
  return system;
}

namespace {

struct Spread {
  double min, median, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}
void print(const std::string& what, const std::vector<double>& v, const char* unit = "") {
  const Spread s = spread(v);
  std::printf("%-62s %7.3f%s  [%.3f .. %.3f]\n", what.c_str(), s.median, unit, s.min, s.max);
}

std::string size_name(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// (b) Each round makes one key-frame pass on the stream thread alone and one
// shared with the helper threads, interleaved: the pass as the stream thread
// runs it, its TurboJPEG calls timed inside it.
void key_frames(int rounds) {
  struct Content {
    const char* name;
    Frame (*make)(std::uint32_t, std::uint32_t);
  };
  const Content contents[] = {{"flat", flat_frame}, {"text", text_frame}, {"photo", photo_frame}};
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};
  std::printf(
      "\n(b) key-frame pass, inside FrameEncoder::encode, %u helper threads "
      "(median [min .. max] of %d)\n",
      default_encode_helpers(), rounds);
  for (const Content& c : contents) {
    for (auto [w, h] : sizes) {
      const Frame f = c.make(w, h);
      FrameEncoder alone(bench_system(), 0), shared(bench_system());
      std::vector<double> alone_ratio, shared_cpu_ratio, shared_wall_ratio, speedup, recut, recut_px, jpeg_ms, alone_ms,
          shared_ms;
      std::uint64_t calls = 0;
      (void)alone.encode(f.bytes, w, h, 62);  // first use: encoder instances, buffers, threads
      (void)shared.encode(f.bytes, w, h, 62);
      for (int r = 0; r < rounds; ++r) {
        alone.reset();
        reset_probes();
        double c0 = thread_cpu_ns(), w0 = wall_ns();
        (void)alone.encode(f.bytes, w, h, 62);
        const double alone_cpu = thread_cpu_ns() - c0, alone_wall = wall_ns() - w0;
        const ProbeTotals a = probe_totals();

        shared.reset();
        reset_probes();
        c0 = process_cpu_ns();
        w0 = wall_ns();
        (void)shared.encode(f.bytes, w, h, 62);
        const double shared_cpu = process_cpu_ns() - c0, shared_wall = wall_ns() - w0;
        const ProbeTotals s = probe_totals();

        alone_ratio.push_back(alone_cpu / a.jpeg_cpu_ns);
        shared_cpu_ratio.push_back(shared_cpu / s.jpeg_cpu_ns);
        shared_wall_ratio.push_back(shared_wall / s.jpeg_cpu_ns);
        speedup.push_back(alone_wall / shared_wall);
        recut.push_back(a.discarded_cpu_ns / a.jpeg_cpu_ns);
        recut_px.push_back(static_cast<double>(a.discarded_pixels) / (double{1} * w * h));
        jpeg_ms.push_back(a.jpeg_cpu_ns / 1e6);
        alone_ms.push_back(alone_wall / 1e6);
        shared_ms.push_back(shared_wall / 1e6);
        calls = a.calls;
      }
      const std::string name = std::string("(b) ") + c.name + " " + size_name(w, h);
      std::printf("%s: %llu TurboJPEG calls\n", name.c_str(), static_cast<unsigned long long>(calls));
      print("    stream thread alone: pass / its TurboJPEG time (thread CPU)", alone_ratio);
      print("    shared: pass wall time / its TurboJPEG CPU time", shared_wall_ratio);
      print("    shared: all threads' CPU / its TurboJPEG CPU time", shared_cpu_ratio);
      print("    shared pass speed-up (alone wall / shared wall, same round)", speedup);
      print("    TurboJPEG CPU time of the pass, ms", jpeg_ms);
      print("    pass wall time alone, ms", alone_ms);
      print("    pass wall time shared, ms", shared_ms);
      print("    share of TurboJPEG time spent on JPEGs re-cut at 64 KiB", recut);
      print("    pixels encoded twice for the re-cut / frame pixels", recut_px);
    }
  }
}

int raw_tile(tjhandle tj, const Frame& f, std::uint32_t x, std::uint32_t y, std::vector<std::uint8_t>& out) {
  const unsigned long worst = tjBufSize(64, 64, TJSAMP_444);
  if (out.size() < worst) out.resize(worst);
  unsigned char* p = out.data();
  unsigned long len = worst;
  return tjCompress2(tj, f.bytes.data() + (std::size_t{y} * f.width + x) * 4, 64, static_cast<int>(f.width * 4), 64,
                     TJPF_BGRX, &p, &len, TJSAMP_444, 62, TJFLAG_NOREALLOC);
}

// (c) One changed tile inside a full frame: the pass's work after its hashes
// (merge, row copy, TurboJPEG, packet) against a raw TurboJPEG call on the
// same tile right after an unchanged pass of the same encoder over the same
// frame (the same cache state), and against a warm raw call. The windows are
// tens of microseconds, so every side is timed on the wall clock (the probes
// too), medians over the rounds keep out the rounds where the thread lost
// its processor.
void one_tile(int rounds) {
  std::printf(
      "\n(c) one changed 64x64 tile inside a full frame, wall clock "
      "(median [min .. max] of %d)\n",
      rounds);
  set_probe_clocks(ProbeClocks::WallOnly);
  for (auto [w, h] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
    Frame f = desktop_frame(w, h);
    FrameEncoder enc(bench_system());
    (void)enc.encode(f.bytes, w, h, 62);
    tjhandle tj = tjInitCompress();
    std::vector<std::uint8_t> out;
    std::vector<double> vs_same, vs_warm, after_hash_us, same_us, warm_us, pass_jpeg_vs_same;
    const std::uint32_t tx = 10, ty = 5;
    std::uint8_t v = 0;
    for (int r = 0; r < rounds; ++r) {
      f.px(tx * 64 + 10, ty * 64 + 10)[1] = ++v;
      reset_probes();
      (void)enc.encode(f.bytes, w, h, 62);
      const double end = wall_ns();
      const ProbeTotals t = probe_totals();
      const double after_hash = end - t.hashes_done_wall_ns;

      // The same cache state: the same encoder's pass over the same frame,
      // now unchanged, hashes every tile and encodes nothing.
      if (!enc.encode(f.bytes, w, h, 62).empty()) std::printf("(c) unexpected packets\n");
      double w0 = wall_ns();
      raw_tile(tj, f, tx * 64, ty * 64, out);
      const double same = wall_ns() - w0;

      raw_tile(tj, f, tx * 64, ty * 64, out);
      constexpr int kReps = 16;
      w0 = wall_ns();
      for (int k = 0; k < kReps; ++k) raw_tile(tj, f, tx * 64, ty * 64, out);
      const double warm = (wall_ns() - w0) / kReps;

      vs_same.push_back(after_hash / same);
      vs_warm.push_back(after_hash / warm);
      pass_jpeg_vs_same.push_back(t.jpeg_cpu_ns / same);
      after_hash_us.push_back(after_hash / 1e3);
      same_us.push_back(same / 1e3);
      warm_us.push_back(warm / 1e3);
    }
    tjDestroy(tj);
    const std::string name = "(c) one tile in " + size_name(w, h);
    std::printf("%s\n", name.c_str());
    print("    pass after its hashes / raw 64x64, same cache state", vs_same);
    print("    pass after its hashes / raw 64x64, warm", vs_warm);
    print("    the pass's own TurboJPEG call / raw, same cache state", pass_jpeg_vs_same);
    print("    pass after its hashes, us", after_hash_us);
    print("    raw 64x64 after an unchanged pass, us", same_us);
    print("    raw 64x64 warm, us", warm_us);
  }
  set_probe_clocks(ProbeClocks::CpuAndWall);
}

}  // namespace

void in_pass_ratios(int rounds, const std::string& part) {
  if (part != "tile") key_frames(rounds);
  if (part != "key") one_tile(std::max(rounds, 9));
}

}  // namespace kestova::bench
