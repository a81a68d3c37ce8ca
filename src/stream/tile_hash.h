#pragma once
// Change detection: one 64-bit FNV-1a hash per 64 x 64 tile of a packed BGRX
// frame, taken over little-endian 8-byte words (two pixels each); the last
// pixel of an odd-width tile row goes in byte by byte. The hash is not reset
// between the rows of a tile.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestova {

inline constexpr std::uint32_t kTileSize = 64;
inline constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

struct TileGrid {
  std::uint32_t tiles_x = 0;
  std::uint32_t tiles_y = 0;
  std::size_t count() const { return std::size_t{tiles_x} * tiles_y; }
};
TileGrid tile_grid(std::uint32_t width, std::uint32_t height);

// The hash of tile (tx, ty), tw x th pixels, of a frame with `stride` bytes
// per row. One tile at a time; the reference that hash_tile_row must match.
std::uint64_t hash_tile(std::span<const std::uint8_t> frame, std::size_t stride, std::uint32_t tx, std::uint32_t ty,
                        std::uint32_t tw, std::uint32_t th);

// The hashes of every tile of tile row `ty` of a width x height frame (stride
// width * 4), written to out[0..tiles_x). Bit-identical to hash_tile, but the
// rows are read in address order and the independent chains of neighbouring
// tiles are advanced together, so the pass runs at memory speed instead of
// waiting on one multiply chain.
void hash_tile_row(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height, std::uint32_t ty,
                   std::span<std::uint64_t> out);

}  // namespace kestova
