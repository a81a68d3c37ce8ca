#pragma once
// Cuts a region into at most n strips along its longer side.
#include <cstdint>
#include <vector>

#include "stream/region.h"

namespace kestova {

// n is capped at longer side / 32, so no strip but the last is shorter than
// 32 pixels; with n below 2 the region itself is the only strip. Strips are
// vertical when the region is wider than high, horizontal otherwise.
std::vector<Region> split_region(const Region& region, std::uint64_t n);

}  // namespace kestova
