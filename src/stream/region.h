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

// The bytes of one complete JPEG file.
class JpegBytes {
 public:
  JpegBytes() = default;
  explicit JpegBytes(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
  std::span<const std::uint8_t> bytes() const { return data_; }
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }

 private:
  std::vector<std::uint8_t> data_;
};

// A region with the JPEG image of exactly that rectangle.
struct EncodedRegion {
  Region region;
  JpegBytes jpeg;
};

}  // namespace kestova
