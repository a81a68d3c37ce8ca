#pragma once
// Injects one decoded remote input event on the captured monitor.
#include "capture/input_target.h"
#include "input/remote_input_event.h"
#include "util/result.h"

namespace kestova {

// The body of `inject_input`: copies the target under its lock, then injects
// without holding any lock. Fails with "SendInput 실패" at the first record
// the system refuses; records sent before it stay sent.
Status inject_input(InputTarget& target, const RemoteInputEvent& event);

// Sends the records of one event, one SendInput call each, in order.
Status inject_event(const RemoteInputEvent& event, const TargetArea& target);

}  // namespace kestova
