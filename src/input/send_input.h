#pragma once
// Hands one input record to the system.
#include "platform/input.h"
#include "util/result.h"

namespace kestova {

// One SendInput call with this record alone; fails with "SendInput 실패"
// unless the system accepted exactly one record. Never retried.
Status send_one_input(const platform::InputRecord& record);

}  // namespace kestova
