#include "stream/tile_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestova {
namespace {

inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline std::uint64_t fnv_step(std::uint64_t h, std::uint64_t v) { return (h ^ v) * kFnvPrime; }

// One pixel row of one tile: tw / 2 words, then the last pixel's bytes when
// tw is odd.
inline std::uint64_t hash_segment(std::uint64_t h, const std::uint8_t* seg, std::uint32_t tw) {
  const std::uint32_t words = tw / 2;
  for (std::uint32_t i = 0; i < words; ++i) h = fnv_step(h, load_le64(seg + 8 * i));
  if (tw % 2 != 0) {
    const std::uint8_t* last = seg + std::size_t{tw - 1} * 4;
    for (int b = 0; b < 4; ++b) h = fnv_step(h, last[b]);
  }
  return h;
}

constexpr std::size_t kTileRowBytes = kTileSize * 4;
constexpr std::uint32_t kWordsPerTileRow = kTileSize / 2;

// One pixel row of G neighbouring full-width tiles. The G chains do not
// depend on each other, so their multiplies overlap; the loads stay within
// G * 256 consecutive bytes. Both loops over the chains are unrolled so each
// chain stays in a register: left as a loop, GCC keeps the chains in an
// array on the stack and every step waits on a store and a reload.
template <int G>
inline void hash_group(const std::uint8_t* p, std::uint64_t* h) {
  std::uint64_t a[G];
#pragma GCC unroll 8
  for (int k = 0; k < G; ++k) a[k] = h[k];
  for (std::uint32_t i = 0; i < kWordsPerTileRow; ++i) {
    const std::uint8_t* word = p + 8 * i;
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) a[k] = fnv_step(a[k], load_le64(word + k * kTileRowBytes));
  }
#pragma GCC unroll 8
  for (int k = 0; k < G; ++k) h[k] = a[k];
}

constexpr std::uint32_t kMaxGroup = 8;

using GroupFn = void (*)(const std::uint8_t*, std::uint64_t*);
constexpr GroupFn kGroups[kMaxGroup + 1] = {nullptr,       hash_group<1>, hash_group<2>, hash_group<3>, hash_group<4>,
                                            hash_group<5>, hash_group<6>, hash_group<7>, hash_group<8>};

}  // namespace

TileGrid tile_grid(std::uint32_t width, std::uint32_t height) {
  return {(width + kTileSize - 1) / kTileSize, (height + kTileSize - 1) / kTileSize};
}

std::uint64_t hash_tile(std::span<const std::uint8_t> frame, std::size_t stride, std::uint32_t tx, std::uint32_t ty,
                        std::uint32_t tw, std::uint32_t th) {
  std::uint64_t h = kFnvOffset;
  for (std::uint32_t row = 0; row < th; ++row) {
    const std::size_t start = (std::size_t{ty} * kTileSize + row) * stride + std::size_t{tx} * kTileRowBytes;
    h = hash_segment(h, frame.data() + start, tw);
  }
  return h;
}

void hash_tile_row(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height, std::uint32_t ty,
                   std::span<std::uint64_t> out) {
  const std::size_t stride = std::size_t{width} * 4;
  const std::uint32_t full = width / kTileSize;
  const std::uint32_t rest = width % kTileSize;
  const std::uint32_t top = ty * kTileSize;
  const std::uint32_t th = std::min(kTileSize, height - top);
  std::uint64_t* h = out.data();
  std::fill_n(h, full + (rest != 0 ? 1 : 0), kFnvOffset);

  // Full tiles go in groups of at most kMaxGroup, as even as they divide, so
  // no tile is left to a lone slow chain. While a group hashes a row, the
  // same bytes of the next row are fetched.
  const std::uint32_t groups = (full + kMaxGroup - 1) / kMaxGroup;
  std::uint32_t sizes[(65'535 / kTileSize + kMaxGroup - 1) / kMaxGroup + 1];
  for (std::uint32_t g = 0, t = 0; g < groups; ++g) {
    sizes[g] = (full - t) / (groups - g);
    t += sizes[g];
  }
  const std::uint8_t* row = frame.data() + std::size_t{top} * stride;
  for (std::uint32_t r = 0; r < th; ++r, row += stride) {
    const bool next_row = top + r + 1 < height;
    std::uint32_t t = 0;
    for (std::uint32_t g = 0; g < groups; ++g) {
      const std::uint32_t n = sizes[g];
      const std::uint8_t* p = row + std::size_t{t} * kTileRowBytes;
      if (next_row) {
        for (std::size_t line = 0; line < n * kTileRowBytes; line += 64) {
          __builtin_prefetch(p + stride + line);
        }
      }
      kGroups[n](p, h + t);
      t += n;
    }
    if (rest != 0) h[full] = hash_segment(h[full], row + std::size_t{full} * kTileRowBytes, rest);
  }
}

}  // namespace kestova
