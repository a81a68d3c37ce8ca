#include "input/virtual_key.h"

#include <utility>

namespace kestova {
namespace {

// clang-format off
constexpr std::pair<std::string_view, std::uint16_t> kNamedKeys[] = {
    {"F1", 0x70},         {"F2", 0x71},          {"F3", 0x72},        {"F4", 0x73},
    {"F5", 0x74},         {"F6", 0x75},          {"F7", 0x76},        {"F8", 0x77},
    {"F9", 0x78},         {"F10", 0x79},         {"F11", 0x7A},       {"F12", 0x7B},
    {"Tab", 0x09},        {"Enter", 0x0D},       {"Space", 0x20},     {"Escape", 0x1B},
    {"Delete", 0x2E},     {"Backspace", 0x08},   {"ArrowUp", 0x26},   {"ArrowDown", 0x28},
    {"ArrowLeft", 0x25},  {"ArrowRight", 0x27},  {"ShiftLeft", 0x10}, {"ShiftRight", 0x10},
    {"ControlLeft", 0x11}, {"ControlRight", 0x11}, {"AltLeft", 0x12},  {"AltRight", 0x12},
    // Both sides press the left Windows key.
    {"MetaLeft", 0x5B},   {"MetaRight", 0x5B},
};
// clang-format on

}  // namespace

std::optional<std::uint16_t> code_to_virtual_key(std::string_view code) {
  for (const auto& [name, vk] : kNamedKeys) {
    if (code == name) return vk;
  }
  // Only the prefix and the length in bytes are checked, so the last byte is
  // a single ASCII character of any kind (a multi-byte character would make
  // the text longer).
  if (code.size() == 4 && code.starts_with("Key")) {
    const auto c = static_cast<unsigned char>(code[3]);
    return static_cast<std::uint16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  if (code.size() == 6 && code.starts_with("Digit")) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(code[5]));
  }
  return std::nullopt;
}

}  // namespace kestova
