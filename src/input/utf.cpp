/*
 * Splits a code point into UTF-16 units: one unit up to 0xFFFF, otherwise a surrogate pair.
 */
#include "input/utf.h"

namespace kestova {

std::vector<std::uint16_t> utf16_units(char32_t c) {
  if (c <= 0xFFFF) return {static_cast<std::uint16_t>(c)};
  const char32_t v = c - 0x10000;
  return {static_cast<std::uint16_t>(0xD800 + (v >> 10)), static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF))};
}

}  // namespace kestova
