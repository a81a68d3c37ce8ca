#pragma once
// The command line as both hosts read it: raw argument bytes (a Linux
// command line is bytes, not text) decoded once, and the deep-link plugin's
// start links taken from it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"

namespace kestova::host {

// The arguments as text: each decoded as UTF-8 with one U+FFFD for every
// maximal ill-formed subpart.
std::vector<std::string> decode_arguments(const std::vector<std::string>& raw);

// The arguments (after the program name) that are URLs of one of `schemes`,
// decoded as above, in their order; none when there is no such argument.
// Schemes compare without regard to ASCII letter case, as URL schemes do.
std::optional<UrlList> start_links(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

}  // namespace kestova::host
