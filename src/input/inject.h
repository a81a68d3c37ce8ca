#pragma once
// Injects one decoded remote input event on the captured monitor.
#include "capture/input_target.h"
#include "input/remote_input_event.h"
#include "util/result.h"

namespace kestova {

Status inject_input(InputTarget& target, const RemoteInputEvent& event);

}  // namespace kestova
