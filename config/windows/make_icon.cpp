// Build step: writes the application icon (16, 32 and 128 as bitmaps, 256 as
// PNG) from the artwork of icon_art.cpp. Usage: make_icon OUT.ico
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "config/icon_art.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void u16(Bytes& b, std::uint32_t v) {
  b.push_back(v & 0xFF);
  b.push_back((v >> 8) & 0xFF);
}
void u32(Bytes& b, std::uint32_t v) {
  u16(b, v & 0xFFFF);
  u16(b, v >> 16);
}
void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xFF);
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void chunk(Bytes& png, const char* type, const Bytes& data) {
  be32(png, static_cast<std::uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  be32(png, crc32(body.data(), body.size()));
}

// A PNG with a zlib stream of stored (uncompressed) blocks: valid for every
// decoder, and the icon is small enough.
Bytes png_of(const Bytes& rgba, int size) {
  Bytes raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), rgba.begin() + y * size * 4, rgba.begin() + (y + 1) * size * 4);
  }
  Bytes z = {0x78, 0x01};
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z.push_back(at + n >= raw.size() ? 1 : 0);
    u16(z, static_cast<std::uint32_t>(n));
    u16(z, static_cast<std::uint32_t>(~n & 0xFFFF));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    if (raw.empty()) break;
  }
  be32(z, (b << 16) | a);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  be32(ihdr, size);
  be32(ihdr, size);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

// An icon bitmap: BITMAPINFOHEADER with double height, BGRA rows bottom-up,
// then the (all-visible) AND mask.
Bytes bmp_of(const Bytes& rgba, int size) {
  Bytes b;
  u32(b, 40);
  u32(b, size);
  u32(b, size * 2);
  u16(b, 1);
  u16(b, 32);
  u32(b, 0);
  u32(b, size * size * 4);
  u32(b, 0);
  u32(b, 0);
  u32(b, 0);
  u32(b, 0);
  for (int y = size - 1; y >= 0; --y) {
    for (int x = 0; x < size; ++x) {
      const std::uint8_t* p = &rgba[(y * size + x) * 4];
      b.insert(b.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  const int mask_row = ((size + 31) / 32) * 4;
  b.insert(b.end(), static_cast<std::size_t>(mask_row) * size, 0);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_icon OUT.ico\n";
    return 2;
  }
  const std::array<int, 4> sizes = {16, 32, 128, 256};
  std::vector<Bytes> images;
  for (int s : sizes) {
    const Bytes rgba = kestova::config::icon_rgba(s);
    images.push_back(s == 256 ? png_of(rgba, s) : bmp_of(rgba, s));
  }
  Bytes ico;
  u16(ico, 0);
  u16(ico, 1);
  u16(ico, static_cast<std::uint32_t>(sizes.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    ico.push_back(sizes[i] == 256 ? 0 : static_cast<std::uint8_t>(sizes[i]));
    ico.push_back(sizes[i] == 256 ? 0 : static_cast<std::uint8_t>(sizes[i]));
    ico.push_back(0);
    ico.push_back(0);
    u16(ico, 1);
    u16(ico, 32);
    u32(ico, static_cast<std::uint32_t>(images[i].size()));
    u32(ico, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& img : images) ico.insert(ico.end(), img.begin(), img.end());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  return out ? 0 : 1;
}
