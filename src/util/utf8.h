#pragma once
// UTF-8 helpers for texts that come from outside (decoded URL bytes, file
// paths) and for cuts counted in characters (Unicode code points).
#include <cstddef>
#include <string>
#include <string_view>

namespace kestova {

// Decodes bytes as UTF-8 and writes them out again, replacing each maximal
// ill-formed subpart with U+FFFD (the WHATWG decoder's result).
std::string utf8_lossy(std::string_view bytes);

// The longest prefix of valid UTF-8 `text` that holds at most `max_code_points`
// code points.
std::string_view utf8_prefix(std::string_view text, std::size_t max_code_points);

}  // namespace kestova
