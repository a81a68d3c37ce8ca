#pragma once
// The characters of a UTF-8 text and their UTF-16 code units.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestova {

// Unicode scalar values of the text; a malformed sequence reads as U+FFFD.
std::vector<char32_t> scalar_values(std::string_view utf8);

// One unit for c <= 0xFFFF, otherwise the high then the low surrogate.
std::vector<std::uint16_t> utf16_units(char32_t c);

}  // namespace kestova
