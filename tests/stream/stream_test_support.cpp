/*
 * Builds the fixtures of the stream tests. It makes synthetic 4-byte-per-pixel frames and feeds
 * them into the capture frame buffer under its lock. It parses the packets the stream loop sends,
 * and inspects or decodes their JPEG entries through libjpeg-turbo plus its own marker walk. It
 * also provides a recording channel and a virtual clock. The channel stamps each send with the
 * clock's time, and the clock runs scripted steps between the loop's sleeps.
 */
#include "stream_test_support.h"

#include <turbojpeg.h>

#include <algorithm>
#include <random>

#include "capture/capture_commands.h"
#include "capture/capture_session.h"
#include "capture/frame_buffer.h"
#include "stream/stream_commands.h"

namespace kestova {
// Prints a region as {x,y wxh}, for example {64,0 192x128}.
void PrintTo(const Region& r, std::ostream* os) {
  *os << "{" << r.x << "," << r.y << " " << r.width << "x" << r.height << "}";
}
}  // namespace kestova

namespace kestova::stream_test {

const std::shared_ptr<platform::fake::FakeSystem>& test_system() {
  // A function-local static is initialized once on the first call. The shared_ptr is
  // heap-allocated and never deleted, so it outlives static destruction.
  static auto* system = new std::shared_ptr<platform::fake::FakeSystem>(std::make_shared<platform::fake::FakeSystem>());
  return *system;
}

// Sets byte 0 to x + seed, byte 1 to 2y + seed, byte 2 to (x + y) / 2 and byte 3 to 0xff, each
// wrapping mod 256. For example, pixel (10, 3) with seed 50 gets 60, 56, 6.
Frame gradient_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Frame f{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = f.pixel(x, y);
      p[0] = static_cast<std::uint8_t>(x + seed);
      p[1] = static_cast<std::uint8_t>(y * 2 + seed);
      p[2] = static_cast<std::uint8_t>((x + y) / 2);
      p[3] = 0xff;
    }
  }
  return f;
}

Frame noise_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Frame f{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  // The fixed seed gives the same bytes on every run. Each byte, the fourth included, is the low 8
  // bits of one draw.
  std::mt19937 rng(seed);
  for (std::uint8_t& b : f.bytes) b = static_cast<std::uint8_t>(rng());
  return f;
}

Frame desktop_frame(std::uint32_t width, std::uint32_t height) {
  Frame f{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0xf0)};
  // The background is 0xf0 and the top 32 rows, or fewer on short frames, are 0x40. Only bytes 0
  // to 2 are darkened below, so byte 3 keeps these values.
  fill(f, Region{0, 0, width, std::min<std::uint32_t>(height, 32)}, 0x40);
  std::mt19937 rng(7);
  // Glyph rows start at y 48 every 18 rows and are 12 tall. Cells are 9 px apart from x 16 and 7
  // wide. One cell in five on average is skipped, and each pixel of a drawn cell turns dark with
  // probability 1/4. The loop bounds keep every mark inside the frame.
  for (std::uint32_t line = 48; line + 12 < height; line += 18) {
    for (std::uint32_t x = 16; x + 8 < width; x += 9) {
      if (rng() % 5 == 0) continue;  // word gaps
      for (std::uint32_t dy = 0; dy < 12; ++dy) {
        for (std::uint32_t dx = 0; dx < 7; ++dx) {
          if ((rng() & 3) != 0) continue;
          std::uint8_t* p = f.pixel(x + dx, line + dy);
          p[0] = p[1] = p[2] = 0x20;
        }
      }
    }
  }
  return f;
}

// Nothing is clipped, so the region must lie inside the frame.
void fill(Frame& f, const Region& r, std::uint8_t value) {
  for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
    std::fill_n(f.pixel(r.x, y), std::size_t{r.width} * 4, value);
  }
}

void set_running(FrameBuffer& frames, bool running) {
  frames.shared->with_locked([&](FrameBufferState& s) { s.running = running; });
}

void stop_streaming(FrameBuffer& frames, StreamControl& control) {
  // Ends the streams before the capture session.
  end_streams(control);
  end_capture_session(frames);
}

void store_frame(FrameBuffer& frames, const Frame& f) {
  // Under the lock, marks the capture running and reads the current generation, which put_frame
  // then uses. The returned version is discarded.
  const std::uint64_t generation = frames.shared->with_locked([](FrameBufferState& s) {
    s.running = true;
    return s.generation;
  });
  (void)put_frame(frames, generation, f.bytes, f.width, f.height);
}

namespace {
// Reads n bytes as a little-endian number. For example, {0x34, 0x12} gives 0x1234.
std::uint32_t le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
}  // namespace

// Expects a 10-byte header: 'K', 'V', 1, a keyframe byte of 0 or 1, then width, height and entry
// count as 16-bit values. Each entry has a 12-byte head (x, y, width, height as 16-bit values and
// a 32-bit JPEG length) followed by that many JPEG bytes. One entry with 100 JPEG bytes makes a
// 122-byte packet. Anything short or left over gives nullopt.
std::optional<Packet> read_packet(const std::vector<std::uint8_t>& b) {
  if (b.size() < 10 || b[0] != 'K' || b[1] != 'V' || b[2] != 1 || b[3] > 1) return std::nullopt;
  Packet p;
  p.keyframe = b[3] == 1;
  p.width = static_cast<std::uint16_t>(le(&b[4], 2));
  p.height = static_cast<std::uint16_t>(le(&b[6], 2));
  const std::uint32_t count = le(&b[8], 2);
  std::size_t at = 10;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 12 > b.size()) return std::nullopt;
    PacketEntry e;
    e.region = Region{le(&b[at], 2), le(&b[at + 2], 2), le(&b[at + 4], 2), le(&b[at + 6], 2)};
    const std::uint32_t length = le(&b[at + 8], 4);
    at += 12;
    if (at + length > b.size()) return std::nullopt;
    e.jpeg.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
    p.entries.push_back(std::move(e));
  }
  if (at != b.size()) return std::nullopt;
  return p;
}

namespace {
// Indexed by position in the stream's zigzag order, it gives the natural row-major index, as used
// when reading quantization tables.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr int kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                           14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                           18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                           49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                             99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
}  // namespace

// Scale is 5000 / quality below 50, otherwise 200 - 2 * quality. Each entry is (base * scale + 50)
// / 100 clamped to 1..255. At quality 62 the scale is 76, so base 16 gives 12. At quality 42 the
// scale is 119, so base 16 gives 19.
std::vector<int> ijg_table(bool chroma, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::vector<int> t(64);
  for (int i = 0; i < 64; ++i) {
    const int base = chroma ? kChroma[i] : kLuma[i];
    t[i] = std::clamp((base * scale + 50) / 100, 1, 255);
  }
  return t;
}

std::optional<JpegInfo> inspect_jpeg(const std::vector<std::uint8_t>& j) {
  JpegInfo info;
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  // libjpeg-turbo supplies the size and subsampling. If it rejects the header, the result is
  // nullopt before any marker is read.
  const int rc = tjDecompressHeader3(d, j.data(), static_cast<unsigned long>(j.size()), &w, &h, &sub, &cs);
  tjDestroy(d);
  if (rc != 0) return std::nullopt;
  info.width = w;
  info.height = h;
  info.subsampling = sub;

  // The data must open with SOI and end with EOI.
  if (j.size() < 4 || j[0] != 0xff || j[1] != 0xd8) return std::nullopt;
  if (j[j.size() - 2] != 0xff || j[j.size() - 1] != 0xd9) return std::nullopt;
  int frame_headers = 0;
  std::size_t at = 2;
  // Each segment is 0xff, a marker byte and a big-endian length that counts its own 2 bytes. The
  // walk stops at start of scan, and a bad marker or length gives nullopt.
  while (at + 4 <= j.size()) {
    if (j[at] != 0xff) return std::nullopt;
    const std::uint8_t marker = j[at + 1];
    const std::size_t length = (std::size_t{j[at + 2]} << 8) | j[at + 3];
    const std::uint8_t* s = &j[at + 4];
    if (at + 2 + length > j.size() || length < 2) return std::nullopt;
    if (marker == 0xda) break;  // start of scan: the headers are done
    // The 5-byte comparison includes the literal's terminating null.
    if (marker == 0xe0 && length >= 7 && std::equal(s, s + 5, "JFIF")) info.jfif = true;
    // SOF markers span 0xc0 to 0xcf except DHT (0xc4), 0xc8 and DAC (0xcc). The component count
    // sits at s[5], and each component's 3 bytes start at s[6], with the sampling byte second.
    // 0x11 means 1x1.
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
      ++frame_headers;
      info.baseline = marker == 0xc0;
      info.components = s[5];
      info.all_sampling_1x1 = true;
      for (int c = 0; c < info.components; ++c) {
        if (s[6 + 3 * c + 1] != 0x11) info.all_sampling_1x1 = false;
      }
    }
    // One DQT segment may hold several tables. Each table starts with a byte holding precision in
    // the high nibble and id in the low nibble, followed by 64 one- or two-byte entries in zigzag
    // order.
    if (marker == 0xdb) {
      std::size_t q = 0;
      while (q < length - 2) {
        const int precision = s[q] >> 4;
        const int id = s[q] & 15;
        ++q;
        std::vector<int> table(64);
        for (int k = 0; k < 64; ++k) {
          table[kZigzag[k]] = precision == 0 ? s[q] : (s[q] << 8 | s[q + 1]);
          q += precision == 0 ? 1 : 2;
        }
        if (static_cast<std::size_t>(id) >= info.quant_tables.size()) {
          // The table list grows to id + 1, so skipped ids stay as empty tables.
          info.quant_tables.resize(id + 1);
        }
        info.quant_tables[id] = std::move(table);
      }
    }
    at += 2 + length;
  }
  // Baseline holds only with exactly one frame header, and that header must be SOF0.
  if (frame_headers != 1) info.baseline = false;
  return info;
}

// Decodes to 4 bytes per pixel with a pitch of w * 4. The result is nullopt if the header or the
// decode fails, and the handle is destroyed on every path.
std::optional<std::vector<std::uint8_t>> decode_jpeg(const std::vector<std::uint8_t>& j) {
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  std::optional<std::vector<std::uint8_t>> out;
  if (tjDecompressHeader3(d, j.data(), static_cast<unsigned long>(j.size()), &w, &h, &sub, &cs) == 0) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    if (tjDecompress2(d, j.data(), static_cast<unsigned long>(j.size()), px.data(), w, w * 4, h, TJPF_BGRX, 0) == 0) {
      out = std::move(px);
    }
  }
  tjDestroy(d);
  return out;
}

Status FakeChannel::send(std::span<const std::uint8_t> message) {
  std::size_t n;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Failing attempts count too. With fail_from_ at n, every send from the n-th on fails and is
    // not recorded, and 0 never fails.
    ++attempts_;
    if (fail_from_ != 0 && attempts_ >= fail_from_) return error("channel closed");
    sent_.emplace_back(message.begin(), message.end());
    if (clock != nullptr) times.push_back(clock->now());
    n = sent_.size();
  }
  // The callback runs outside the lock with the recorded count, so it may call sent() or count()
  // without blocking on the non-recursive mutex.
  if (on_send) on_send(n);
  return {};
}

std::vector<std::vector<std::uint8_t>> FakeChannel::sent() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock.
  return sent_;
}

std::size_t FakeChannel::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_.size();
}

void FakeChannel::fail_from(std::size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_from_ = n;
}

void ScriptedClock::sleep_for(duration d) {
  now_ += d;
  sleeps.push_back(d);
  if (on_sleep) on_sleep(d);
  // Steps may add steps; take the due ones first.
  std::vector<std::function<void()>> due;
  for (auto it = steps_.begin(); it != steps_.end();) {
    if (it->first <= elapsed()) {
      due.push_back(std::move(it->second));
      it = steps_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& step : due) step();
  // hit_limit makes `stop` run only once, at the first sleep that reaches the limit.
  if (!hit_limit && elapsed() >= limit) {
    hit_limit = true;
    if (stop) stop();
  }
}

// Steps are kept unsorted, and steps due at the same sleep run in the order they were added.
void ScriptedClock::at(duration at, std::function<void()> step) { steps_.emplace_back(at, std::move(step)); }

}  // namespace kestova::stream_test
