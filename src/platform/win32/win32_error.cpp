/*
 * Turns Windows error codes into text and converts between UTF-16 and UTF-8; each conversion asks
 * for the output length first, then fills a string of exactly that size.
 */
#include "platform/win32/win32_error.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace kestova::platform::win32 {

// FormatMessageW allocates the buffer, which LocalFree releases, and the message's trailing line
// breaks and blanks are cut. For 0x80070005 the result is that message followed by "
// (0x80070005)", or the hex form alone when there is no message.
std::string describe_error(std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", code);
  wchar_t* buffer = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (n > 0 && buffer) message = to_utf8(buffer, n);
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) return hex;
  return message + " (" + hex + ")";
}

std::string to_utf8(const wchar_t* text, std::size_t length) {
  // Empty input or a failed length query gives an empty string; the explicit length keeps any NUL
  // terminator out of the result.
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::string to_utf8(const wchar_t* nul_terminated) { return to_utf8(nul_terminated, std::wcslen(nul_terminated)); }

std::wstring to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace kestova::platform::win32
