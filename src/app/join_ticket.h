#pragma once
// The join ticket that arrived last and has not been taken by the main page.
#include <optional>
#include <string>

#include "util/mutex_protected.h"

namespace kestova {

struct JoinTicket {
  MutexProtected<std::optional<std::string>> ticket;
};

}  // namespace kestova
