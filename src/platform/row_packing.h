#pragma once
// Tightly packed rows out of a mapped image whose rows may carry padding:
// the mapped memory itself when the pitch is the row length, otherwise a
// row-by-row copy into `packing` (which only grows).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace kestova::platform {

inline std::span<const std::uint8_t> pack_rows(const std::uint8_t* mapped, std::size_t pitch, std::size_t row_bytes,
                                               std::size_t rows, std::vector<std::uint8_t>& packing) {
  if (pitch == row_bytes) return {mapped, row_bytes * rows};
  const std::size_t total = row_bytes * rows;
  if (packing.size() < total) packing.resize(total);
  for (std::size_t y = 0; y < rows; ++y) std::memcpy(packing.data() + y * row_bytes, mapped + y * pitch, row_bytes);
  return {packing.data(), total};
}

}  // namespace kestova::platform
