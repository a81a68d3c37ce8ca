// The hand-over of frames between the capture thread and the stream threads.
// Both directions copy under the FrameBuffer lock; the stored bytes keep
// their storage from frame to frame. The record notes which parts of its
// rows each frame wrote, so a capture that knows what it left unchanged, and
// a reader whose copy already holds an earlier frame, copy only the parts
// that differ: the bytes that result are the same as those of a whole copy.
#include "capture/frame_buffer.h"

#include <algorithm>
#include <cstring>

namespace kestova {
namespace {

constexpr std::uint32_t kBlock = FrameBufferState::kVersionBlock;

std::uint32_t blocks_of(std::uint32_t width) { return (width + kBlock - 1) / kBlock; }

// Whether the record's parts can be told apart: the bytes are exactly
// width * height * 4 and every block of every row has its version.
bool tracked(const FrameBufferState& s) {
  return s.height > 0 && s.width > 0 && s.versions.size() == std::size_t{s.height} * blocks_of(s.width) &&
         s.bytes.size() == std::size_t{s.width} * s.height * 4;
}

// Ranges that lie inside [0, height), sorted and disjoint by rows.
bool ranges_valid(std::span<const RowRange> ranges, std::uint32_t height) {
  std::uint32_t floor = 0;
  for (const RowRange& r : ranges) {
    if (r.first < floor || r.first >= r.end || r.end > height || r.left >= r.right) return false;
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
                         bytes.size() == s.bytes.size() && tracked(s) && ranges_valid(delta.changed, height);
    if (partial) {
      // Whole blocks of the named columns, row by row.
      const std::size_t row = std::size_t{width} * 4;
      const std::uint32_t blocks = blocks_of(width);
      for (const RowRange& r : delta.changed) {
        if (r.left >= width) continue;
        const std::uint32_t b0 = r.left / kBlock;
        const std::uint32_t b1 = std::min(blocks, (std::min(r.right, width) + kBlock - 1) / kBlock);
        const std::size_t x0 = std::size_t{b0} * kBlock * 4;
        const std::size_t len = std::min<std::size_t>(row, std::size_t{b1} * kBlock * 4) - x0;
        for (std::uint32_t y = r.first; y < r.end; ++y) {
          std::memcpy(s.bytes.data() + y * row + x0, bytes.data() + y * row + x0, len);
          std::fill_n(s.versions.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * blocks + b0), b1 - b0, version);
        }
      }
    } else {
      s.bytes.resize(bytes.size());
      std::copy(bytes.begin(), bytes.end(), s.bytes.begin());
      s.width = width;
      s.height = height;
      if (width > 0 && bytes.size() == std::size_t{width} * height * 4) {
        s.versions.assign(std::size_t{height} * blocks_of(width), version);
      } else {
        s.versions.clear();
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
                         copy.bytes.size() == s.bytes.size() && tracked(s);
    if (partial) {
      // Per row, the runs of blocks written by frames after the copy's.
      const std::size_t row = std::size_t{s.width} * 4;
      const std::uint32_t blocks = blocks_of(s.width);
      for (std::uint32_t y = 0; y < s.height; ++y) {
        const std::uint64_t* v = s.versions.data() + std::size_t{y} * blocks;
        bool written = false;
        for (std::uint32_t b = 0; b < blocks;) {
          if (v[b] <= copy.version) {
            ++b;
            continue;
          }
          const std::uint32_t b0 = b;
          while (b < blocks && v[b] > copy.version) ++b;
          const std::size_t x0 = std::size_t{b0} * kBlock * 4;
          const std::size_t len = std::min<std::size_t>(row, std::size_t{b} * kBlock * 4) - x0;
          std::memcpy(copy.bytes.data() + y * row + x0, s.bytes.data() + y * row + x0, len);
          written = true;
        }
        if (!written) continue;
        if (!copy.copied.empty() && copy.copied.back().end == y) {
          ++copy.copied.back().end;
        } else {
          copy.copied.push_back(RowRange{y, y + 1});
        }
      }
    } else {
      copy.bytes.resize(s.bytes.size());
      std::copy(s.bytes.begin(), s.bytes.end(), copy.bytes.begin());
      if (s.height > 0) copy.copied.push_back(RowRange{0, s.height});
    }
    copy.record = record;
    copy.version = tracked(s) ? s.version : 0;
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
