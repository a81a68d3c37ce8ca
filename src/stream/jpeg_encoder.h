#pragma once
// JPEG images of frame rectangles: baseline sequential JFIF, three components,
// 4:4:4, quality on the IJG scale, from packed BGRX rows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "stream/region.h"

namespace kestova {

// Per-thread encoder state, kept from region to region and frame to frame:
// the rows of the region being encoded, copied out of the frame, the
// encoder's worst-case output area and the encoder instance. Not shared
// between threads.
class JpegScratch {
 public:
  JpegScratch() = default;
  ~JpegScratch();
  JpegScratch(const JpegScratch&) = delete;
  JpegScratch& operator=(const JpegScratch&) = delete;

  // Growing leaves the new bytes uninitialised: the rows are copied over them.
  template <typename T>
  struct UninitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
      using other = UninitAllocator<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
      ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  std::vector<std::uint8_t, UninitAllocator<std::uint8_t>> pixels;
  // Created on first use; null when it cannot be created.
  void* encoder();
  // An output area of at least `size` bytes; null when it cannot be had.
  std::uint8_t* output(std::size_t size);

 private:
  void* encoder_ = nullptr;
  std::uint8_t* output_ = nullptr;
  std::size_t output_size_ = 0;
};

// The JPEG of `region` of a frame of `frame.size()` bytes with `stride` bytes
// per row; none for a region of zero area, one that reaches past the frame's
// bytes, or an encoder error.
std::optional<JpegBytes> encode_region_jpeg(std::span<const std::uint8_t> frame, std::size_t stride,
                                            const Region& region, std::uint8_t quality, JpegScratch& scratch);

// The same image, left in the scratch's output area: valid until the next
// compression with `scratch`. For callers that may throw the image away.
std::optional<std::span<const std::uint8_t>> compress_region_jpeg(std::span<const std::uint8_t> frame,
                                                                  std::size_t stride, const Region& region,
                                                                  std::uint8_t quality, JpegScratch& scratch);

}  // namespace kestova
