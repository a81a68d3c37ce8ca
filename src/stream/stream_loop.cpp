#include "stream/stream_loop.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "capture/frame_buffer.h"
#include "stream/frame_encoder.h"
#include "stream/tile_hash.h"

namespace kestova {
namespace {

using std::chrono::milliseconds;

constexpr auto kStartWait = std::chrono::seconds(5);
constexpr milliseconds kStartPoll{20};
constexpr milliseconds kAckHold{600};
constexpr milliseconds kAckPoll{2};
constexpr milliseconds kNoFrameWait{10};
constexpr milliseconds kSameFrameWait{4};
constexpr milliseconds kCongestedPause{60};
constexpr std::uint8_t kQuality = 62;
constexpr std::uint8_t kCongestedQuality = 42;
constexpr std::uint32_t kMaxSide = 65'535;

bool capture_running(FrameBuffer& frames) {
  return frames.shared->with_locked([](const FrameBufferState& s) { return s.running; });
}

// Marks the tile rows that the latest take wrote into the copy. A frame of
// another height marks every row (its first pass is a key frame anyway).
void note_touched_rows(const FrameCopy& copy, std::uint32_t height, std::vector<std::uint8_t>& touched) {
  const std::uint32_t tiles_y = tile_grid(1, height).tiles_y;
  if (touched.size() != tiles_y) touched.assign(tiles_y, 1);
  for (const RowRange& r : copy.copied) {
    if (r.first >= r.end || r.end > height) {
      std::fill(touched.begin(), touched.end(), 1);
      return;
    }
    std::fill(touched.begin() + r.first / kTileSize, touched.begin() + (r.end - 1) / kTileSize + 1, 1);
  }
}

// The loop passes, after the start wait. The encoder state and the frame
// copy live here so they are released before the channel and the shared
// references that the caller holds.
void run_passes(FrameBuffer& frames, StreamControl& control, host::FrameChannel& channel, std::uint64_t id,
                platform::System& system, Clock& clock, Clock::time_point last_send) {
  FrameEncoder encoder(system);
  // Rows the copy already holds unchanged are not copied again.
  FrameCopy copy;
  // Tile rows of the copy written since the encoder last hashed it.
  std::vector<std::uint8_t> touched;
  std::uint64_t last_sequence = 0;

  for (;;) {
    if (control.generation.load() != id) return;
    if (!capture_running(frames)) return;

    if (control.in_flight.load() > 0) {
      if (clock.now() - last_send <= kAckHold) {
        clock.sleep_for(kAckPoll);
        continue;
      }
      control.in_flight.exchange(0);  // the unacknowledged packets are written off
    }

    const bool congested = control.congested.load();
    if (control.keyframe_requested.exchange(false)) {
      encoder.reset();
      last_sequence = 0;
    }

    const std::optional<TakenFrame> frame = take_frame(frames, copy);
    if (!frame) {
      clock.sleep_for(kNoFrameWait);
      continue;
    }
    note_touched_rows(copy, frame->height, touched);
    if (frame->sequence == last_sequence) {
      clock.sleep_for(kSameFrameWait);
      continue;
    }
    const std::uint8_t quality = congested ? kCongestedQuality : kQuality;
    const std::uint32_t w = frame->width;
    const std::uint32_t h = frame->height;
    if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide || copy.bytes.size() != std::uint64_t{w} * 4 * h) {
      last_sequence = frame->sequence;  // not tried again
      clock.sleep_for(kSameFrameWait);
      continue;
    }

    const FrameEncoder::Packets& packets = encoder.encode(copy.bytes, w, h, quality, touched);
    std::fill(touched.begin(), touched.end(), 0);
    last_sequence = frame->sequence;
    if (packets.empty()) {
      clock.sleep_for(kSameFrameWait);
      continue;
    }

    control.in_flight.exchange(static_cast<std::int64_t>(packets.size()));
    last_send = clock.now();
    for (const std::vector<std::uint8_t>& packet : packets) {
      if (!channel.send(packet).ok()) {
        control.generation.fetch_add(1);
        return;
      }
    }
    if (congested) clock.sleep_for(kCongestedPause);
  }
}

}  // namespace

void stream_loop(FrameBuffer frames, SharedStreamControl control, std::shared_ptr<host::FrameChannel> channel,
                 std::uint64_t id, platform::System& system, Clock& clock) {
  const Clock::time_point start = clock.now();
  const Clock::time_point deadline = start + kStartWait;
  for (;;) {
    if (capture_running(frames)) break;
    if (clock.now() >= deadline) break;
    if (control->generation.load() != id) break;
    clock.sleep_for(kStartPoll);
  }
  run_passes(frames, *control, *channel, id, system, clock, start);
}

}  // namespace kestova
