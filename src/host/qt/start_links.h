#pragma once
// The deep-link plugin's start links: the command-line arguments (after the
// program) that are URLs of one of the agent's schemes, in their order.
#include <string>
#include <vector>

namespace kestova::host::qt {

std::vector<std::string> start_links(const std::vector<std::string>& argv, const std::vector<std::string>& schemes);

}  // namespace kestova::host::qt
