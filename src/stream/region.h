#pragma once
// Rectangles of a frame and their encoded JPEG images.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kestova {

// A rectangle in frame pixels, origin at the frame's top-left corner.
struct Region {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Region&) const = default;
};

// The bytes of one complete JPEG file, in the encoder's own allocation so a
// finished image is handed on without a copy.
class JpegBytes {
 public:
  JpegBytes() = default;
  JpegBytes(std::uint8_t* data, std::size_t size);
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

// A region with the JPEG image of exactly that rectangle.
struct EncodedRegion {
  Region region;
  JpegBytes jpeg;
};

}  // namespace kestova
