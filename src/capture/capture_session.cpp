// The capture session's loop: acquire, stage, pack, store; with the pauses and
// the recovery after a loss of access decided here from the library's texts.
#include "capture/capture_session.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "util/error_line.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using platform::PixelFormat;

constexpr std::uint32_t kAcquireTimeoutMs = 200;
constexpr auto kRecoveryPause = 200ms;
constexpr auto kRetryPause = 4ms;
constexpr std::array<PixelFormat, 1> kFormats{PixelFormat::Bgra8};

std::atomic<int> g_alive{0};

// No character outside ASCII lower-cases to one of the letters of "access"
// or "lost", so ASCII lower-casing decides the test exactly as full Unicode
// lower-casing would.
bool means_access_lost(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return lower.find("access") != std::string::npos || lower.find("lost") != std::string::npos;
}

bool still_current(FrameBuffer& frames, std::uint64_t generation) {
  return frames.shared->with_locked([&](const FrameBufferState& s) { return s.running && s.generation == generation; });
}

struct Staging {
  bool present = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::Bgra8;
  bool fits(const platform::AcquiredFrame& f) const {
    return present && width == f.width && height == f.height && format == f.format;
  }
};

}  // namespace

Result<std::unique_ptr<platform::DuplicationSession>> open_duplication(const platform::Services& platform,
                                                                       std::uint32_t monitor_id) {
  if (!platform.display || !platform.duplication) {
    return platform::api_call_failed("no capture service");
  }
  auto handles = platform.display->enumerate_monitors();
  if (!handles) return platform::api_call_failed(handles.error());
  if (monitor_id >= handles->size()) return error(kMonitorNotFound);
  return platform.duplication->open((*handles)[monitor_id], kFormats);
}

Status run_capture_session(FrameBuffer& frames, const platform::Services& platform, std::uint32_t monitor_id,
                           std::uint64_t generation, Clock& clock) {
  KESTOVA_TRY_ASSIGN(std::unique_ptr<platform::DuplicationSession> dup, open_duplication(platform, monitor_id));

  Staging staging;
  std::vector<std::uint8_t> packing;  // only grows
  std::vector<std::uint8_t> swapped;  // Rgba8 frames in BGRA order
  std::uint64_t stored = 0;           // version of the frame the last copy stored

  while (still_current(frames, generation)) {
    auto acquired = dup->acquire_next_frame(kAcquireTimeoutMs);
    if (!acquired) {
      if (!means_access_lost(acquired.error())) {
        clock.sleep_for(kRetryPause);
        continue;
      }
      dup->release_staging();
      staging.present = false;
      stored = 0;
      clock.sleep_for(kRecoveryPause);
      if (auto recreated = dup->recreate(); !recreated) {
        KESTOVA_TRY_ASSIGN(dup, open_duplication(platform, monitor_id));
      }
      continue;
    }
    const platform::AcquiredFrame frame = *acquired;
    if (frame.width == 0 || frame.height == 0) continue;

    if (!staging.fits(frame)) {
      if (auto made = dup->create_staging(frame.width, frame.height, frame.format); !made) {
        // The old texture stays: frames of its size go on without a new one.
        write_error_line("staging texture failed: " + made.error());
        clock.sleep_for(kRecoveryPause);
        continue;
      }
      staging = Staging{true, frame.width, frame.height, frame.format};
      stored = 0;
    }

    auto mapped = dup->copy_and_map(packing);
    // What the backend knows of the rows it changed is relative to the image
    // that the previous copy gave; it helps only when that image was stored.
    const std::uint64_t base = stored;
    stored = 0;
    if (!mapped) continue;
    const std::size_t expected = std::size_t{frame.width} * frame.height * 4;
    if (mapped->size() != expected) {
      write_error_line("capture skipped: " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                       " format=" + pixel_format_name(frame.format));
      dup->unmap();
      continue;
    }
    const platform::ChangedRows changed = dup->changed_rows();
    FrameDelta delta;
    if (changed.known && base != 0) delta = FrameDelta{base, changed.ranges};
    if (frame.format == PixelFormat::Rgba8) {
      // The swapped copy persists too: when the rows that changed are known,
      // only they are swapped again.
      const std::size_t row = std::size_t{frame.width} * 4;
      auto swap_rows = [&](std::uint32_t first, std::uint32_t end) {
        std::memcpy(swapped.data() + first * row, mapped->data() + first * row, (end - first) * row);
        for (std::size_t i = first * row; i < end * row; i += 4) std::swap(swapped[i], swapped[i + 2]);
      };
      if (delta.base != 0 && swapped.size() == expected) {
        for (const platform::RowRange& r : delta.changed) swap_rows(r.first, r.end);
      } else {
        swapped.resize(expected);
        swap_rows(0, frame.height);
      }
      stored = put_frame(frames, generation, swapped, frame.width, frame.height, delta);
    } else {
      // Bgra8 is stored as it is: straight from the packed rows, no extra copy.
      stored = put_frame(frames, generation, *mapped, frame.width, frame.height, delta);
    }
    dup->unmap();
  }
  return {};
}

void capture_thread_main(FrameBuffer frames, platform::Services platform, std::uint32_t monitor_id,
                         std::uint64_t generation, Clock& clock) {
  // Whatever the session or a backend throws ends the session like an error
  // it answered: one line, and FrameBuffer.running cleared, so the stream
  // thread learns that the capture is over.
  Status result;
  try {
    result = run_capture_session(frames, platform, monitor_id, generation, clock);
  } catch (const std::exception& e) {
    result = error(e.what());
  } catch (...) {
    result = error("unknown exception");
  }
  if (!result) write_error_line("capture error: " + result.error());
  frames.shared->with_locked([&](FrameBufferState& s) {
    if (s.generation == generation) s.running = false;
  });
}

void ensure_capture(FrameBuffer& frames, std::uint32_t monitor_id, Clock& clock) {
  std::uint64_t generation = 0;
  const bool started = frames.shared->with_locked([&](FrameBufferState& s) {
    if (s.running && s.monitor == monitor_id) return false;
    s.running = true;
    s.monitor = monitor_id;
    generation = ++s.generation;
    s.sequence = 0;
    return true;
  });
  if (!started) return;

  platform::Services platform = platform::services();
  g_alive.fetch_add(1);
  platform::System& system = *platform.system;
  platform::spawn_detached(system, [frames, platform = std::move(platform), monitor_id, generation, &clock]() mutable {
    // capture_thread_main reports the session's own failures; the guard
    // keeps anything else from escaping the thread entry.
    guarded("capture thread",
            [&] { capture_thread_main(std::move(frames), std::move(platform), monitor_id, generation, clock); });
    g_alive.fetch_sub(1);
  });
}

int capture_threads_alive() { return g_alive.load(); }

}  // namespace kestova
