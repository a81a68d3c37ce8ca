#pragma once
// The opener's URL scope: patterns like "https://*" (a prefix, then "*").
// A URL's scheme is matched without regard to letter case, as URL schemes
// are; the rest of the prefix exactly, and the "*" must cover something.
#include <string>
#include <string_view>
#include <vector>

namespace kestova::host::qt {

bool url_in_scope(std::string_view url, const std::vector<std::string>& patterns);

}  // namespace kestova::host::qt
