#include "platform/x11/x11_keysyms.h"

#include <X11/keysym.h>

#include <utility>

namespace kestova::platform::x11 {
namespace {

// clang-format off
constexpr std::pair<std::uint16_t, unsigned long> kVirtualKeys[] = {
    {0x08, XK_BackSpace},   {0x09, XK_Tab},          {0x0C, XK_Clear},       {0x0D, XK_Return},
    {0x10, XK_Shift_L},     {0x11, XK_Control_L},    {0x12, XK_Alt_L},       {0x13, XK_Pause},
    {0x14, XK_Caps_Lock},   {0x1B, XK_Escape},       {0x20, XK_space},       {0x21, XK_Prior},
    {0x22, XK_Next},        {0x23, XK_End},          {0x24, XK_Home},        {0x25, XK_Left},
    {0x26, XK_Up},          {0x27, XK_Right},        {0x28, XK_Down},        {0x29, XK_Select},
    {0x2A, XK_Print},       {0x2B, XK_Execute},      {0x2C, XK_Print},       {0x2D, XK_Insert},
    {0x2E, XK_Delete},      {0x2F, XK_Help},         {0x5B, XK_Super_L},     {0x5C, XK_Super_R},
    {0x5D, XK_Menu},        {0x6A, XK_KP_Multiply},  {0x6B, XK_KP_Add},      {0x6C, XK_KP_Separator},
    {0x6D, XK_KP_Subtract}, {0x6E, XK_KP_Decimal},   {0x6F, XK_KP_Divide},   {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock}, {0xA0, XK_Shift_L},      {0xA1, XK_Shift_R},     {0xA2, XK_Control_L},
    {0xA3, XK_Control_R},   {0xA4, XK_Alt_L},        {0xA5, XK_Alt_R},       {0xBA, XK_semicolon},
    {0xBB, XK_equal},       {0xBC, XK_comma},        {0xBD, XK_minus},       {0xBE, XK_period},
    {0xBF, XK_slash},       {0xC0, XK_grave},        {0xDB, XK_bracketleft}, {0xDC, XK_backslash},
    {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
};
// clang-format on

}  // namespace

std::optional<unsigned long> keysym_for_virtual_key(std::uint16_t vk) {
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  // The letter keys: the unshifted keysym names the key.
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  for (const auto& [code, keysym] : kVirtualKeys) {
    if (code == vk) return keysym;
  }
  return std::nullopt;
}

unsigned long keysym_for_character(char32_t c) {
  // Control characters that a text can carry, typed as the keys that
  // produce them.
  switch (c) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0A:
    case 0x0D: return XK_Return;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
    default: break;
  }
  // Latin-1 keysyms equal their code points; every other character has the
  // Unicode keysym 0x01000000 + c.
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  return 0x01000000UL | c;
}

}  // namespace kestova::platform::x11
