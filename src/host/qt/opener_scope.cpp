#include "host/qt/opener_scope.h"

namespace kestova::host::qt {
namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The text with its leading URL scheme (letters, digits, "+", "-", "." up
// to the first ":", beginning with a letter) in lower case.
std::string scheme_lowered(std::string_view text) {
  std::string out(text);
  const auto colon = out.find(':');
  if (colon == std::string::npos || colon == 0 || !ascii_alpha(out[0])) return out;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = out[i];
    if (!ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::string(text);
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns) {
  const std::string u = scheme_lowered(url);
  for (const auto& pattern : patterns) {
    std::string prefix = scheme_lowered(pattern);
    if (!prefix.empty() && prefix.back() == '*') prefix.pop_back();
    if (u.size() > prefix.size() && u.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

}  // namespace kestova::host::qt
