#pragma once
// The Windows virtual key for a physical key code of the UI Events standard.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestova {

// Exact, case-sensitive lookup; none for codes without a virtual key.
std::optional<std::uint16_t> code_to_virtual_key(std::string_view code);

}  // namespace kestova
