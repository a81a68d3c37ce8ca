// The hand-over of frames between the capture thread and the stream threads.
// Both directions copy under the FrameBuffer lock; the stored bytes keep
// their storage from frame to frame. The record notes which rows each frame
// wrote, so a capture that knows its unchanged rows, and a reader whose copy
// already holds an earlier frame, copy only the rows that differ: the bytes
// that result are the same as those of a whole copy.
#include <algorithm>
#include <cstring>

#include "capture/capture_commands.h"
#include "capture/capture_session.h"

namespace kestova {
namespace {

// Whether the rows of the record can be told apart: the bytes are exactly
// width * height * 4 and every row has its version.
bool rows_tracked(const FrameBufferState& s) {
  return s.height > 0 && s.row_versions.size() == s.height && s.bytes.size() == std::size_t{s.width} * s.height * 4;
}

// Ranges that lie inside [0, height), sorted and disjoint.
bool ranges_valid(std::span<const RowRange> ranges, std::uint32_t height) {
  std::uint32_t floor = 0;
  for (const RowRange& r : ranges) {
    if (r.first < floor || r.first >= r.end || r.end > height) return false;
    floor = r.end;
  }
  return true;
}

}  // namespace

std::uint64_t put_frame(FrameBuffer& frames, std::uint64_t generation, std::span<const std::uint8_t> bytes,
                        std::uint32_t width, std::uint32_t height, const FrameDelta& delta) {
  return frames.shared->with_locked([&](FrameBufferState& s) -> std::uint64_t {
    if (s.generation != generation || !s.running) return 0;
    const std::uint64_t version = ++s.version;
    const bool partial = delta.base != 0 && delta.base == version - 1 && s.width == width && s.height == height &&
                         bytes.size() == s.bytes.size() && rows_tracked(s) && ranges_valid(delta.changed, height);
    if (partial) {
      const std::size_t row = std::size_t{width} * 4;
      for (const RowRange& r : delta.changed) {
        std::memcpy(s.bytes.data() + r.first * row, bytes.data() + r.first * row, (r.end - r.first) * row);
        std::fill(s.row_versions.begin() + r.first, s.row_versions.begin() + r.end, version);
      }
    } else {
      s.bytes.resize(bytes.size());
      std::copy(bytes.begin(), bytes.end(), s.bytes.begin());
      s.width = width;
      s.height = height;
      if (bytes.size() == std::size_t{width} * height * 4) {
        s.row_versions.assign(height, version);
      } else {
        s.row_versions.clear();
      }
    }
    ++s.sequence;
    return version;
  });
}

bool put_frame(FrameBuffer& frames, std::uint64_t generation, std::span<const std::uint8_t> bytes, std::uint32_t width,
               std::uint32_t height) {
  return put_frame(frames, generation, bytes, width, height, FrameDelta{}) != 0;
}

std::optional<TakenFrame> take_frame(FrameBuffer& frames, std::vector<std::uint8_t>& buffer) {
  return frames.shared->with_locked([&](FrameBufferState& s) -> std::optional<TakenFrame> {
    if (s.sequence == 0 || s.bytes.empty()) return std::nullopt;
    buffer.resize(s.bytes.size());
    std::copy(s.bytes.begin(), s.bytes.end(), buffer.begin());
    return TakenFrame{s.sequence, s.width, s.height};
  });
}

std::optional<TakenFrame> take_frame(FrameBuffer& frames, FrameCopy& copy) {
  const void* record = frames.shared.get();
  return frames.shared->with_locked([&](FrameBufferState& s) -> std::optional<TakenFrame> {
    if (s.sequence == 0 || s.bytes.empty()) return std::nullopt;
    copy.copied.clear();
    const bool partial = copy.record == record && copy.version != 0 && copy.version <= s.version &&
                         copy.bytes.size() == s.bytes.size() && rows_tracked(s);
    if (partial) {
      // Rows written by frames after the copy's, in runs of neighbours.
      const std::size_t row = std::size_t{s.width} * 4;
      for (std::uint32_t y = 0; y < s.height;) {
        if (s.row_versions[y] <= copy.version) {
          ++y;
          continue;
        }
        const std::uint32_t first = y;
        while (y < s.height && s.row_versions[y] > copy.version) ++y;
        std::memcpy(copy.bytes.data() + first * row, s.bytes.data() + first * row, (y - first) * row);
        copy.copied.push_back(RowRange{first, y});
      }
    } else {
      copy.bytes.resize(s.bytes.size());
      std::copy(s.bytes.begin(), s.bytes.end(), copy.bytes.begin());
      if (s.height > 0) copy.copied.push_back(RowRange{0, s.height});
    }
    copy.record = record;
    copy.version = rows_tracked(s) ? s.version : 0;
    return TakenFrame{s.sequence, s.width, s.height};
  });
}

void end_capture_session(FrameBuffer& frames) {
  frames.shared->with_locked([](FrameBufferState& s) {
    s.running = false;
    ++s.generation;
    s.sequence = 0;
    s.monitor = kNoMonitor;
  });
}

std::array<std::uint32_t, 2> get_frame_metrics(FrameBuffer& frames) {
  return frames.shared->with_locked([](FrameBufferState& s) {
    return std::array<std::uint32_t, 2>{s.width, s.height};
  });
}

}  // namespace kestova
