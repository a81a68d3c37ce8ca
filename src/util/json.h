#pragma once
// JSON as the agent writes it: records keep their keys in field order.
#include <nlohmann/json.hpp>

namespace kestova {
using Json = nlohmann::ordered_json;
}
