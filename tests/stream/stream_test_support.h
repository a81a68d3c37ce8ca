#pragma once
// Small fixtures for the stream tests: frames, a recording frame channel, a
// scripted clock that runs the stream loop on the test's own thread, a frame
// packet reader and JPEG inspection through libjpeg-turbo.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture/frame_buffer.h"
#include "host/channel.h"
#include "platform/fake/fake_system.h"
#include "stream/region.h"
#include "stream/stream_control.h"
#include "util/clock.h"

namespace kestova {
// Readable regions in test failure messages.
void PrintTo(const Region& r, std::ostream* os);
}  // namespace kestova

namespace kestova::stream_test {

// Process services whose threads really start, for the encoders and stream
// threads of the tests; never destroyed, so detached threads may keep it.
const std::shared_ptr<platform::fake::FakeSystem>& test_system();

// Packed BGRX frames.
struct Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bytes;
  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) { return bytes.data() + (std::size_t{y} * width + x) * 4; }
};
// Smooth gradients: compresses well, any change is visible in the hash.
Frame gradient_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 0);
// Random bytes: the largest JPEG the encoder can make.
Frame noise_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);
// A desktop: flat panels, a title bar and lines of dark glyph-like marks.
Frame desktop_frame(std::uint32_t width, std::uint32_t height);
// Paints the 4 bytes of every pixel of a rectangle with a value.
void fill(Frame& f, const Region& r, std::uint8_t value);

// Puts `f` into `frames` as the next frame of a running session.
void store_frame(FrameBuffer& frames, const Frame& f);
void set_running(FrameBuffer& frames, bool running);
// What the stop_stream command does to the streams and the capture: every
// stream thread's generation ends, and so does the capture session.
void stop_streaming(FrameBuffer& frames, StreamControl& control);

// One parsed frame packet; nullopt when its bytes do not add up.
struct PacketEntry {
  Region region;
  std::vector<std::uint8_t> jpeg;
};
struct Packet {
  bool keyframe = false;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<PacketEntry> entries;
};
std::optional<Packet> read_packet(const std::vector<std::uint8_t>& bytes);

// What libjpeg-turbo and the markers tell about a JPEG file.
struct JpegInfo {
  int width = 0;
  int height = 0;
  int subsampling = -1;   // TJSAMP_*
  int components = 0;     // from the frame header
  bool baseline = false;  // SOF0, and no other frame header
  bool jfif = false;
  bool all_sampling_1x1 = false;
  std::vector<std::vector<int>> quant_tables;  // in natural (row-major) order
};
std::optional<JpegInfo> inspect_jpeg(const std::vector<std::uint8_t>& jpeg);
// Decoded BGRX pixels.
std::optional<std::vector<std::uint8_t>> decode_jpeg(const std::vector<std::uint8_t>& jpeg);
// The example luminance and chrominance tables scaled the IJG way.
std::vector<int> ijg_table(bool chroma, int quality);

// A frame channel that records every message and can fail from its n-th send
// (1-based) on; `on_send` runs after each successful send.
class FakeChannel final : public host::FrameChannel {
 public:
  Status send(std::span<const std::uint8_t> message) override;
  std::vector<std::vector<std::uint8_t>> sent();
  std::size_t count();
  void fail_from(std::size_t n);
  std::function<void(std::size_t count)> on_send;
  std::vector<std::chrono::steady_clock::time_point> times;  // when each was sent
  Clock* clock = nullptr;                                    // for `times`

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> sent_;
  std::size_t fail_from_ = 0;
  std::size_t attempts_ = 0;
};

// Virtual time for a loop running on the test's thread: sleep_for moves time
// on at once, records the sleep and runs the scripted steps that are due.
// A guard stops the loop if a script leaves it running for too long.
class ScriptedClock final : public Clock {
 public:
  time_point now() override { return now_; }
  void sleep_for(duration d) override;
  // Runs `step` at the first sleep that ends at or after `at` since start.
  void at(duration at, std::function<void()> step);
  // Runs on every sleep, with the slept duration.
  std::function<void(duration)> on_sleep;
  std::vector<duration> sleeps;
  duration elapsed() const { return now_ - time_point{}; }
  // After this much virtual time the loop is stopped through `stop`.
  duration limit = std::chrono::seconds(60);
  std::function<void()> stop;
  bool hit_limit = false;

 private:
  time_point now_{};
  std::vector<std::pair<duration, std::function<void()>>> steps_;
};

}  // namespace kestova::stream_test
