#include "host/qt/start_links.h"

#include <algorithm>
#include <cctype>

namespace kestova::host::qt {
namespace {

// The URL scheme of a text ("kestova" of "kestova://join?t=…"), lower-cased;
// empty when the text does not begin with a scheme.
std::string scheme_of(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return {};
  for (char& c : scheme) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(u));
  }
  return scheme;
}

}  // namespace

std::vector<std::string> start_links(const std::vector<std::string>& argv, const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string scheme = scheme_of(argv[i]);
    if (!scheme.empty() && std::find(schemes.begin(), schemes.end(), scheme) != schemes.end()) {
      links.push_back(argv[i]);
    }
  }
  return links;
}

}  // namespace kestova::host::qt
