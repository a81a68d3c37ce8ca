// Frame packets both ways. The input describes a frame (size, key-frame
// flag) and its regions (rectangle and JPEG length); the regions are packed
// and every packet read back: same header in every packet, the regions in
// order and whole, no packet over the bound unless it holds one region, and
// no packet that could have taken the next region. The raw input is also
// read as a packet; one that reads is written again byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "stream/frame_packet.h"
#include "support/check.h"
#include "support/frame_packet_reader.h"

namespace {

using namespace kestova;

// Bytes of the input, zero past its end.
struct Input {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  bool done() const { return at >= data.size(); }
  std::uint8_t byte() { return at < data.size() ? data[at++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
};

constexpr std::size_t kMaxRegions = 32;
constexpr std::size_t kMaxJpegBytes = 512 * 1024;  // all regions together, to keep runs fast

void check_reader_on_raw_bytes(std::span<const std::uint8_t> data) {
  const auto read = fuzz::read_frame_packet(data);
  if (!read) return;
  std::vector<EncodedRegion> regions;
  for (std::size_t i = 0; i < read->regions.size(); ++i) {
    regions.push_back(EncodedRegion{read->regions[i], JpegBytes(read->jpegs[i])});
  }
  const auto written = write_frame_packet(read->width, read->height, read->keyframe, regions);
  KESTOVA_FUZZ_CHECK(written.size() == data.size());
  KESTOVA_FUZZ_CHECK(std::equal(written.begin(), written.end(), data.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_reader_on_raw_bytes({data, size});

  Input in{{data, size}};
  const std::uint16_t width = in.u16();
  const std::uint16_t height = in.u16();
  const Keyframe keyframe = (in.byte() & 1) ? Keyframe::Yes : Keyframe::No;
  std::vector<EncodedRegion> regions;
  std::size_t total = 0;
  while (!in.done() && regions.size() < kMaxRegions && total < kMaxJpegBytes) {
    Region r{in.u16(), in.u16(), in.u16(), in.u16()};
    // Lengths up to 2 x 65,535 bytes, so that one entry alone can pass the
    // packet bound; the bytes tell the regions apart.
    const std::size_t length = std::size_t{in.u16()} * 2;
    total += length;
    std::vector<std::uint8_t> jpeg(length, static_cast<std::uint8_t>(regions.size()));
    if (length > 0) jpeg.back() = static_cast<std::uint8_t>(~regions.size());
    regions.push_back(EncodedRegion{r, JpegBytes(std::move(jpeg))});
  }
  std::vector<EncodedRegion> expected;
  for (const auto& r : regions) {
    expected.push_back(EncodedRegion{r.region, JpegBytes({r.jpeg.bytes().begin(), r.jpeg.bytes().end()})});
  }

  const auto packets = pack_frame_packets(width, height, keyframe, std::move(regions));
  KESTOVA_FUZZ_CHECK(packets.empty() == expected.empty());
  std::size_t next = 0;
  for (std::size_t p = 0; p < packets.size(); ++p) {
    const auto read = fuzz::read_frame_packet(packets[p]);
    KESTOVA_FUZZ_CHECK(read.has_value());
    KESTOVA_FUZZ_CHECK(read->width == width && read->height == height && read->keyframe == keyframe);
    KESTOVA_FUZZ_CHECK(!read->regions.empty());
    KESTOVA_FUZZ_CHECK(packets[p].size() <= kMaxPacketSize || read->regions.size() == 1);
    for (std::size_t i = 0; i < read->regions.size(); ++i, ++next) {
      KESTOVA_FUZZ_CHECK(next < expected.size());
      KESTOVA_FUZZ_CHECK(read->regions[i] == expected[next].region);
      const auto want = expected[next].jpeg.bytes();
      KESTOVA_FUZZ_CHECK(read->jpegs[i].size() == want.size());
      KESTOVA_FUZZ_CHECK(std::equal(want.begin(), want.end(), read->jpegs[i].begin()));
    }
    // Greedy packing: the next region would not have fitted.
    if (p + 1 < packets.size()) {
      const std::size_t entry = kRegionEntryHeaderSize + expected[next].jpeg.size();
      KESTOVA_FUZZ_CHECK(packets[p].size() + entry > kMaxPacketSize);
    }
  }
  KESTOVA_FUZZ_CHECK(next == expected.size());
  return 0;
}
