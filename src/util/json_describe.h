#pragma once
// Descriptions of JSON values that did not decode, in the wording the pages
// see inside argument failures: "invalid type: string \"0\", expected u32".
#include <string>
#include <string_view>

#include "util/json.h"

namespace kestova {

// "boolean `true`", "integer `-1`", "floating point `1.5`", "string \"x\"",
// "null", "sequence", "map".
std::string describe_unexpected(const Json& value);

// Text in double quotes with the escapes of a debug rendering.
std::string quote_debug(std::string_view text);

// "invalid type: <unexpected>, expected <expected>"
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: <unexpected>, expected <expected>"
std::string invalid_value(const Json& value, std::string_view expected);

}  // namespace kestova
