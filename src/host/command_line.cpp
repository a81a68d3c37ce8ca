/*
 * Decodes raw argument bytes as lossy UTF-8 and picks the deep-link URLs out of them. start_links
 * lower-cases the wanted schemes once, reads the scheme of each decoded argument with scheme_of,
 * and keeps the arguments whose scheme is among them, unchanged and in their order.
 */
#include "host/command_line.h"

#include <algorithm>

#include "util/utf8.h"

namespace kestova::host {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

// The URL scheme that a text begins with ("kestova" of "KESTOVA://join?t=…"),
// lower-cased: a letter, then letters, digits, "+", "-" or ".", then ":".
// Empty when the text does not begin with one.
std::string scheme_of(std::string_view text) {
  const auto colon = text.find(':');
  // Only the first colon counts, and the text must start with a letter; "1abc:x" and ":x" give no
  // scheme. "C:\x" reads as scheme "c", which matters only if "c" is wanted.
  if (colon == std::string_view::npos || colon == 0 || !ascii_alpha(text[0])) return {};
  const std::string_view scheme = text.substr(0, colon);
  const bool valid = std::all_of(scheme.begin(), scheme.end(), [](char c) {
    return ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
  // Any other character before the colon, such as the space in "my app:x", makes the whole text
  // schemeless.
  return valid ? lowered(scheme) : std::string();
}

}  // namespace

std::vector<std::string> decode_arguments(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  out.reserve(raw.size());
  for (const auto& arg : raw) out.push_back(utf8_lossy(arg));
  return out;
}

std::optional<UrlList> start_links(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::vector<std::string> wanted;
  for (const auto& s : schemes) wanted.push_back(lowered(s));
  UrlList links;
  for (const auto& arg : decode_arguments(args)) {
    const std::string scheme = scheme_of(arg);
    // The argument is kept as decoded, in its original case; only the comparison ignores case.
    if (!scheme.empty() && std::find(wanted.begin(), wanted.end(), scheme) != wanted.end()) links.push_back(arg);
  }
  // No match gives nullopt rather than an empty list, so a caller can tell that there were no
  // start links.
  if (links.empty()) return std::nullopt;
  return links;
}

}  // namespace kestova::host
