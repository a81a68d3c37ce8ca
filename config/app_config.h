#pragma once
// The agent's built-in configuration, fixed at build time.
#include "host/context.h"

namespace kestova::config {

host::Identity identity();
std::vector<host::WindowConfig> windows();
host::Config builtin_config();

}  // namespace kestova::config
