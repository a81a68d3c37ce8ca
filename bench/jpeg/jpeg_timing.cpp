// JPEG encode times of the agent's own encoder (encode_region_jpeg) for a
// table of sizes, as a plain timing loop: it builds where Google Benchmark
// does not (the mingw-w64 build), so that bench/jpeg/run.sh can set the
// Windows build under Wine against the native one in the same run. Each row
// also gives digests of the input and of the JPEG, so the two builds' bytes
// can be compared for the same input. Figures only; nothing here passes or
// fails.
//
//   kestova_jpeg_timing [--quick]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "bench_frames.h"
#include "stream/jpeg_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The stream's quality when the link is not congested.
constexpr std::uint8_t kQuality = 62;

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

struct Size {
  std::uint32_t width, height;
};

// Encodes `region` of `frame` over and over for at least `budget`, and
// prints the median time of one encode.
void time_row(const char* kind, const kestova::Frame& frame, Size size, Clock::duration budget) {
  const kestova::Region region{0, 0, size.width, size.height};
  kestova::JpegScratch scratch;
  const std::size_t stride = std::size_t{frame.width} * 4;
  auto first = kestova::encode_region_jpeg(frame.bytes, stride, region, kQuality, scratch);
  if (!first) {
    std::printf("%-8s %5ux%-5u  encode failed\n", kind, size.width, size.height);
    return;
  }
  const std::uint64_t out_digest = fnv1a(first->bytes());
  const std::size_t out_size = first->size();
  std::uint64_t in_digest = 0xcbf29ce484222325ull;
  for (std::uint32_t y = 0; y < size.height; ++y) {
    for (std::uint32_t x = 0; x < size.width * 4; ++x) {
      in_digest = (in_digest ^ frame.bytes[y * stride + x]) * 0x100000001b3ull;
    }
  }
  std::vector<double> micros;
  const auto end = Clock::now() + budget;
  while (micros.size() < 5 || (Clock::now() < end && micros.size() < 100000)) {
    const auto t0 = Clock::now();
    auto jpeg = kestova::encode_region_jpeg(frame.bytes, stride, region, kQuality, scratch);
    const auto t1 = Clock::now();
    if (!jpeg) break;
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%-8s %5ux%-5u %8zu bytes  in %016llx  out %016llx  %10.1f us  (%zu runs)\n", kind, size.width,
              size.height, out_size, static_cast<unsigned long long>(in_digest),
              static_cast<unsigned long long>(out_digest), micros[micros.size() / 2], micros.size());
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const auto budget = quick ? std::chrono::milliseconds(50) : std::chrono::milliseconds(1500);
  const kestova::Frame desktop = kestova::desktop_frame(1920, 1080);
  const kestova::Frame photo = kestova::photo_frame(1920, 1080);
  const Size sizes[] = {{64, 64}, {256, 256}, {512, 512}, {1920, 1080}};
  std::printf("quality %d, median of one encode\n", kQuality);
  for (const Size& s : sizes) time_row("desktop", desktop, s, budget);
  for (const Size& s : sizes) time_row("photo", photo, s, budget);
}
