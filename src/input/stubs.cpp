// Placeholders until the remote-input subsystem lands; each is removed as its
// real definition is written.
#include "input/inject.h"
#include "input/remote_input_event.h"

namespace kestova {

Result<RemoteInputEvent> decode_remote_input_event(const Json&) {
  return error("remote input is not built yet");
}

Status inject_input(InputTarget&, const RemoteInputEvent&) {
  return error("remote input is not built yet");
}

}  // namespace kestova
