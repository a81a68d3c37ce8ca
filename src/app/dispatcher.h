#pragma once
// The command handler: the table of the agent's 21 commands, matched by
// exact, case-sensitive whole name without allocating.
#include <array>
#include <string_view>

#include "host/command.h"

namespace kestova {

inline constexpr std::size_t kCommandCount = 21;

// The names of the table, in its order.
const std::array<std::string_view, kCommandCount>& command_names();

// Runs the named command and answers the call; false (without touching the
// arguments or answering) when the name is none of the table's.
bool invoke_handler(host::CommandCall& call);

}  // namespace kestova
