#pragma once
// The screen-capture library over desktop duplication, as the capture session
// uses it. Errors are the library's fixed texts below, on which the session's
// recovery relies; every backend answers these and no other.
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "util/result.h"

namespace kestova::platform {

inline constexpr const char* kAcquireTimedOut = "AcquireNextFrame timed out";
inline constexpr const char* kAccessLost = "Duplication access lost; the duplication must be recreated";
inline constexpr const char* kNoAcquiredFrame =
    "Windows API succeeded but did not return an acquired DXGI frame resource";
inline constexpr const char* kOutputNotFound = "Failed to find DXGI output for the specified monitor";

// "Windows API error: {detail}", a failed call of the duplication itself.
inline Error windows_api_error(std::string_view detail) { return error("Windows API error: " + std::string(detail)); }

// "A Windows API call failed: {detail}", a failed call around it (the
// monitor enumeration, a missing service).
inline Error api_call_failed(std::string_view detail) {
  return error("A Windows API call failed: " + std::string(detail));
}

enum class PixelFormat { Bgra8, Rgba8, Rgba16F, Other };

// The format's name as the capture messages write it.
constexpr const char* pixel_format_name(PixelFormat format) {
  switch (format) {
    case PixelFormat::Bgra8: return "Bgra8";
    case PixelFormat::Rgba8: return "Rgba8";
    case PixelFormat::Rgba16F: return "Rgba16F";
    case PixelFormat::Other: break;
  }
  return "Other";
}

// Rows [first, end) of an image, and of them the columns [left, right)
// (every column unless narrowed).
struct RowRange {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  std::uint32_t left = 0;
  std::uint32_t right = std::numeric_limits<std::uint32_t>::max();
  bool operator==(const RowRange&) const = default;
};

// Which rows of the image that the latest copy_and_map gave can differ from
// the image that the copy_and_map before it gave, when the backend knows:
// rows outside `ranges` (sorted, disjoint) are byte for byte the same.
// Unknown after a new staging texture, a failed copy or a recreation.
struct ChangedRows {
  bool known = false;
  std::span<const RowRange> ranges;
};

struct AcquiredFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelFormat format = PixelFormat::Bgra8;
};

// One open duplication with its staging texture. Owned by one capture thread.
class DuplicationSession {
 public:
  virtual ~DuplicationSession() = default;
  // Recreates the duplication on the same device and output.
  virtual Status recreate() = 0;
  // Releases the frame acquired before (if still held), then waits up to
  // timeout_ms for the next desktop image.
  virtual Result<AcquiredFrame> acquire_next_frame(std::uint32_t timeout_ms) = 0;
  // Creates a staging texture; it replaces the old one only once it is made,
  // so a failure leaves the old texture in use for frames of its size.
  virtual Status create_staging(std::uint32_t width, std::uint32_t height, PixelFormat format) = 0;
  virtual void release_staging() = 0;
  // Copies the acquired frame into the staging texture, maps it and gives its
  // rows tightly packed (width * bytes per pixel each), either the mapped
  // memory itself or a copy in `packing`. Valid until unmap().
  virtual Result<std::span<const std::uint8_t>> copy_and_map(std::vector<std::uint8_t>& packing) = 0;
  virtual void unmap() = 0;
  // The rows that the latest copy_and_map changed, when the backend tracks
  // them; the default knows nothing, so every row counts as changed.
  virtual ChangedRows changed_rows() const { return {}; }
};

class Duplication {
 public:
  virtual ~Duplication() = default;
  // Opens a duplication of the monitor with the given format list.
  virtual Result<std::unique_ptr<DuplicationSession>> open(MonitorHandle monitor,
                                                           std::span<const PixelFormat> formats) = 0;
};

}  // namespace kestova::platform
