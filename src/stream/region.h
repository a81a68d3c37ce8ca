#pragma once
// Rectangles of a frame and their encoded JPEG images.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kestova {

// A rectangle in frame pixels, origin at the frame's top-left corner.
struct Region {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Region&) const = default;
};

// The bytes of one complete JPEG file: its own, or a view of bytes kept
// elsewhere (the frame encoder's per-piece storage), which must then outlive
// it and every copy of it.
class JpegBytes {
 public:
  JpegBytes() = default;
  explicit JpegBytes(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
  static JpegBytes view(std::span<const std::uint8_t> bytes) {
    JpegBytes j;
    j.view_ = bytes;
    return j;
  }
  std::span<const std::uint8_t> bytes() const { return data_.empty() ? view_ : std::span<const std::uint8_t>(data_); }
  std::size_t size() const { return bytes().size(); }
  bool empty() const { return bytes().empty(); }

 private:
  std::vector<std::uint8_t> data_;
  std::span<const std::uint8_t> view_;
};

// A region with the JPEG image of exactly that rectangle.
struct EncodedRegion {
  Region region;
  JpegBytes jpeg;
};

}  // namespace kestova
