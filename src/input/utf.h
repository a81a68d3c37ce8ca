#pragma once
// UTF-16 code units of a character, as keyboard records carry them. The
// characters themselves come from util/utf8.h's decoder.
#include <cstdint>
#include <vector>

namespace kestova {

// One unit for c <= 0xFFFF, otherwise the high then the low surrogate.
std::vector<std::uint16_t> utf16_units(char32_t c);

}  // namespace kestova
