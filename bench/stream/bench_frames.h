#pragma once
// Frames for the stream benchmarks: flat, text-like, desktop-like and
// photo-like content, and cache eviction for cold passes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace kestova {

struct Frame {
  std::uint32_t width, height;
  std::vector<std::uint8_t> bytes;
  std::uint8_t* px(std::uint32_t x, std::uint32_t y) { return bytes.data() + (std::size_t{y} * width + x) * 4; }
  void rect(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h, std::uint32_t bgr) {
    for (std::uint32_t r = y; r < std::min(height, y + h); ++r) {
      for (std::uint32_t c = x; c < std::min(width, x + w); ++c) {
        std::uint8_t* p = px(c, r);
        p[0] = bgr & 0xff;
        p[1] = (bgr >> 8) & 0xff;
        p[2] = (bgr >> 16) & 0xff;
        p[3] = 0xff;
      }
    }
  }
};

// Wallpaper, a task bar, two windows with title bars and lines of text, an
// icon column.
inline Frame desktop_frame(std::uint32_t w, std::uint32_t h) {
  Frame f{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = f.px(x, y);
      p[0] = static_cast<std::uint8_t>(120 + y * 80 / h);
      p[1] = static_cast<std::uint8_t>(60 + x * 40 / w);
      p[2] = 30;
      p[3] = 0xff;
    }
  }
  std::mt19937 rng(11);
  for (std::uint32_t i = 0; i < 8; ++i) f.rect(20, 20 + i * 90, 48, 48, rng() & 0xffffff);
  f.rect(0, h - 40, w, 40, 0x202020);
  const std::uint32_t windows[2][4] = {{120, 60, w / 2, h * 2 / 3}, {w / 2 - 80, 200, w / 2, h / 2}};
  for (const auto& win : windows) {
    f.rect(win[0], win[1], win[2], win[3], 0xfafafa);
    f.rect(win[0], win[1], win[2], 28, 0x3060c0);
    for (std::uint32_t line = win[1] + 40; line + 14 < win[1] + win[3]; line += 18) {
      for (std::uint32_t x = win[0] + 10; x + 8 < win[0] + win[2] - 10; x += 8) {
        if (rng() % 6 == 0) continue;
        for (std::uint32_t dy = 0; dy < 11; ++dy) {
          for (std::uint32_t dx = 0; dx < 6; ++dx) {
            if (rng() % 3 != 0) continue;
            std::uint8_t* p = f.px(x + dx, line + dy);
            p[0] = p[1] = p[2] = 0x10;
          }
        }
      }
    }
  }
  return f;
}

// Smooth shapes with fine texture, as in a photograph.
inline Frame photo_frame(std::uint32_t w, std::uint32_t h) {
  Frame f{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  std::mt19937 rng(5);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = f.px(x, y);
      const double u = x / 97.0, v = y / 61.0;
      const int n = static_cast<int>(rng() % 24) - 12;
      p[0] = static_cast<std::uint8_t>(std::clamp(128 + 90 * std::sin(u) * std::cos(v) + n, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(128 + 80 * std::sin(u * 0.7 + v) + n, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(128 + 70 * std::cos(v * 1.3 - u) + n, 0.0, 255.0));
      p[3] = 0xff;
    }
  }
  return f;
}

// One colour over the whole screen.
inline Frame flat_frame(std::uint32_t w, std::uint32_t h) {
  Frame f{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  f.rect(0, 0, w, h, 0x2d5b8a);
  return f;
}

// A full-screen text document: dark glyph-like marks, 8 x 11 pixel cells,
// on lines 18 pixels apart, over the whole width, with a few short lines.
inline Frame text_frame(std::uint32_t w, std::uint32_t h) {
  Frame f{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  f.rect(0, 0, w, h, 0xfdfdfd);
  std::mt19937 rng(23);
  for (std::uint32_t line = 4; line + 14 < h; line += 18) {
    const std::uint32_t end = rng() % 5 == 0 ? w / 3 + rng() % (w / 2) : w - 8;
    for (std::uint32_t x = 8; x + 8 < end; x += 8) {
      if (rng() % 7 == 0) continue;  // a space
      for (std::uint32_t dy = 0; dy < 11; ++dy) {
        for (std::uint32_t dx = 0; dx < 6; ++dx) {
          if (rng() % 3 != 0) continue;
          std::uint8_t* p = f.px(x + dx, line + dy);
          p[0] = p[1] = p[2] = 0x18;
        }
      }
    }
  }
  return f;
}

inline const Frame& desktop(std::uint32_t w, std::uint32_t h) {
  static std::map<std::uint64_t, Frame> cache;
  auto key = (std::uint64_t{w} << 32) | h;
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, desktop_frame(w, h)).first;
  return it->second;
}

// Evicts a buffer from every cache level, so the next pass reads it cold.
inline void evict(const void* p, std::size_t n) {
#if defined(__x86_64__)
  const char* c = static_cast<const char*>(p);
  for (std::size_t i = 0; i < n; i += 64) __builtin_ia32_clflush(c + i);
  __builtin_ia32_mfence();
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace kestova
