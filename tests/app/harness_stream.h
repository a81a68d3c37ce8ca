#pragma once
// The frame stream seen through the harness: the channel's packets read
// back from their wire format, and the check that a stream starts with a
// key frame that tiles the whole frame and goes on with small deltas, the
// same check whichever platform serves the desktop.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness_runner.h"
#include "util/json.h"

namespace kestova::testing {

inline std::vector<std::uint8_t> from_base64(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;  // padding
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

struct PacketRegion {
  std::uint32_t x, y, width, height;
};

struct PacketView {
  bool keyframe = false;
  std::uint32_t width = 0, height = 0;
  std::vector<PacketRegion> regions;
};

// One FramePacket: "KV", version 1, the key-frame flag, width, height, the
// region count, then per region x, y, width, height, the JPEG length and a
// whole JPEG image; little-endian. Fails the test on any deviation.
inline PacketView read_packet(const std::vector<std::uint8_t>& p) {
  PacketView view;
  auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(p[at] | (p[at + 1] << 8)); };
  if (p.size() < 10 || p[0] != 'K' || p[1] != 'V' || p[2] != 1 || p[3] > 1) {
    ADD_FAILURE() << "not a frame packet header";
    return view;
  }
  view.keyframe = p[3] == 1;
  view.width = u16(4);
  view.height = u16(6);
  const std::uint32_t count = u16(8);
  std::size_t at = 10;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 12 > p.size()) {
      ADD_FAILURE() << "region entry " << i << " cut off";
      return view;
    }
    view.regions.push_back({u16(at), u16(at + 2), u16(at + 4), u16(at + 6)});
    const std::size_t length = p[at + 8] | (p[at + 9] << 8) | (p[at + 10] << 16) | (std::size_t{p[at + 11]} << 24);
    at += 12;
    if (at + length > p.size() || length < 4 || p[at] != 0xFF || p[at + 1] != 0xD8 || p[at + length - 2] != 0xFF ||
        p[at + length - 1] != 0xD9) {
      ADD_FAILURE() << "region " << i << " holds no whole JPEG image";
      return view;
    }
    at += length;
  }
  EXPECT_EQ(at, p.size()) << "bytes after the last region";
  return view;
}

// Starts capture of monitor 0 on a harness with `flags`, attaches a frame
// channel, acknowledges every packet as the page does, and checks the first
// frame (all packets with the key-frame flag before the first delta) covers
// each pixel of the monitor exactly once, and that `deltas` delta packets
// follow, each with a few 64 x 64 tiles of the moving picture.
inline void expect_key_frame_then_deltas(const std::vector<std::string>& flags, int deltas = 3) {
  HarnessSession s(flags);
  ASSERT_TRUE(s.started());
  s.send(R"({"id":1,"call":"get_monitors"})");
  const Json monitors = s.wait_for([](const Json& l) { return l.value("id", Json()) == 1; });
  ASSERT_TRUE(monitors.contains("ok") && !monitors["ok"].empty()) << monitors;
  const std::uint32_t width = monitors["ok"][0]["width"], height = monitors["ok"][0]["height"];

  s.send(R"({"id":2,"call":"start_capture","args":{"monitorId":0}})");
  s.send(R"({"id":9,"channel_created":5})");
  s.send(R"({"id":3,"call":"attach_frame_channel","args":{"channel":{"__kestovaChannel":5}}})");
  std::vector<PacketView> key, delta;
  int id = 10;
  while (static_cast<int>(delta.size()) < deltas) {
    const Json line = s.wait_for([](const Json& l) { return l.value("channel", -1) == 5; });
    ASSERT_TRUE(line.is_object()) << "no frame packet after " << key.size() << " key and " << delta.size()
                                  << " delta packets";
    ASSERT_FALSE(line.contains("error")) << line;
    s.send(R"({"id":)" + std::to_string(id++) + R"(,"call":"frame_ack","args":{"congested":false}})");
    PacketView p = read_packet(from_base64(line["message"].get<std::string>()));
    ASSERT_EQ(p.width, width);
    ASSERT_EQ(p.height, height);
    if (p.keyframe) {
      ASSERT_TRUE(delta.empty()) << "a second key frame";
      key.push_back(std::move(p));
    } else {
      ASSERT_FALSE(key.empty()) << "the stream began with a delta";
      delta.push_back(std::move(p));
    }
  }

  std::vector<std::uint8_t> covered(std::size_t{width} * height, 0);
  for (const PacketView& p : key) {
    for (const PacketRegion& r : p.regions) {
      ASSERT_LE(r.x + r.width, width);
      ASSERT_LE(r.y + r.height, height);
      for (std::uint32_t y = r.y; y < r.y + r.height; ++y) {
        for (std::uint32_t x = r.x; x < r.x + r.width; ++x) ++covered[std::size_t{y} * width + x];
      }
    }
  }
  EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](std::uint8_t n) { return n == 1; }))
      << "the key frame does not cover every pixel exactly once";

  for (const PacketView& p : delta) {
    ASSERT_FALSE(p.regions.empty());
    std::uint64_t area = 0;
    for (const PacketRegion& r : p.regions) {
      EXPECT_EQ(r.x % 64, 0u);
      EXPECT_EQ(r.y % 64, 0u);
      EXPECT_LE(r.x + r.width, width);
      EXPECT_LE(r.y + r.height, height);
      area += std::uint64_t{r.width} * r.height;
    }
    // The square's tiles before and after the move: a handful, never the frame.
    EXPECT_LE(area, 8u * 64 * 64);
  }
  s.send(R"({"id":4,"call":"stop_stream"})");
  EXPECT_TRUE(s.wait_for([](const Json& l) { return l.value("id", Json()) == 4; }).is_object());
  EXPECT_EQ(s.finish(), 0);
}

}  // namespace kestova::testing
