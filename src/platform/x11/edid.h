#pragma once
// The monitor name in an EDID block: the text of its display descriptor
// with tag 0xFC, up to the line feed, trailing blanks cut. Bytes outside
// printable ASCII become U+FFFD so that the name is always valid UTF-8.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kestova::platform::x11 {

std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid);

}  // namespace kestova::platform::x11
