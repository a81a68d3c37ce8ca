/*
 * Encodes Unicode scalar values as UTF-8: one value, or a sequence concatenated in order.
 */
#pragma once
// The UTF-8 bytes of scalar values, for test inputs (the product only
// decodes UTF-8).
#include <string>
#include <vector>

namespace kestova {

inline std::string utf8_of(char32_t c) {
  std::string out;
  // The range picks the length: below 0x80 one byte, below 0x800 two, below 0x10000 three, else
  // four. Example: U+00E9 gives 0xC3 0xA9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    // Each continuation byte carries six bits under the 10 prefix.
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

inline std::string utf8_of(const std::vector<char32_t>& scalars) {
  std::string out;
  for (char32_t c : scalars) out += utf8_of(c);
  return out;
}

}  // namespace kestova
