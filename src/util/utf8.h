#pragma once
// The one UTF-8 decoder, for texts that come from outside (decoded URL bytes,
// file paths, typed text), and cuts counted in characters (code points).
// Ill-formed input decodes by Unicode's "substitution of maximal subparts"
// (the WHATWG decoder's result): each maximal prefix of a well-formed
// sequence, or else each single byte, becomes one U+FFFD; so C0 80 gives two,
// ED A0 80 three, E1 80 41 one and then "A".
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestova {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of the decoder at byte `at` (< bytes.size()): the scalar value and
// the bytes it took, or U+FFFD and the length of the ill-formed subpart.
struct Utf8Step {
  char32_t value;
  std::size_t length;
  bool valid;
};
Utf8Step decode_utf8_step(std::string_view bytes, std::size_t at);

// Decodes bytes and writes them out again as valid UTF-8.
std::string utf8_lossy(std::string_view bytes);

// The Unicode scalar values of the bytes.
std::vector<char32_t> utf8_scalar_values(std::string_view bytes);

// The longest prefix of valid UTF-8 `text` that holds at most `max_code_points`
// code points.
std::string_view utf8_prefix(std::string_view text, std::size_t max_code_points);

}  // namespace kestova
