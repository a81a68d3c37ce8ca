#pragma once
// The system's description of a Windows error code or HRESULT: its message
// followed by the code in hexadecimal in parentheses, or the code alone when
// the system has no message for it. Text conversions between UTF-16 and UTF-8.
#include <cstdint>
#include <string>

namespace kestova::platform::win32 {

std::string describe_error(std::uint32_t code);
std::string to_utf8(const wchar_t* text, std::size_t length);
std::string to_utf8(const wchar_t* nul_terminated);
std::wstring to_wide(const std::string& text);

}  // namespace kestova::platform::win32
