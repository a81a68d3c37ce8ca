#pragma once
// Keysyms for the keyboard records the agent sends: Windows virtual keys and
// Unicode characters.
#include <cstdint>
#include <optional>

namespace kestova::platform::x11 {

// The keysym a Windows virtual key stands for on a US layout; none for
// codes that name no key.
std::optional<unsigned long> keysym_for_virtual_key(std::uint16_t vk);

// The keysym that types the character c.
unsigned long keysym_for_character(char32_t c);

}  // namespace kestova::platform::x11
