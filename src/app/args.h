#pragma once
// The agent's commands read their JSON arguments through the host's typed
// readers (host/command_args.h). On failure each function answers the call
// with the argument failure text
//   invalid args `KEY` for command `NAME`: CAUSE
// and returns nothing; the command's body then does not run. The success
// path allocates nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/command.h"
#include "host/command_args.h"
#include "util/json.h"

namespace kestova {

using host::argument_failure;
using host::decode_u32;

// Answers the call with argument_failure(...).
void reject_argument(host::CommandCall& call, std::string_view key, std::string_view cause);

// The raw value of KEY: fails for a raw-bytes payload, for arguments that are
// not an object and for a missing key.
const Json* json_arg(host::CommandCall& call, std::string_view key);

std::optional<std::uint32_t> u32_arg(host::CommandCall& call, std::string_view key);
std::optional<bool> bool_arg(host::CommandCall& call, std::string_view key);
const std::string* string_arg(host::CommandCall& call, std::string_view key);

}  // namespace kestova
