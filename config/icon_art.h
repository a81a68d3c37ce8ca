#pragma once
// The application icon's artwork, drawn at any size: a dark rounded square
// with a teal "K" mark. RGBA, 4 bytes a pixel, rows top to bottom.
#include <cstdint>
#include <vector>

namespace kestova::config {

std::vector<std::uint8_t> icon_rgba(int size);

}  // namespace kestova::config
