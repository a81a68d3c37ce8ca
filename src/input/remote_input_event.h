#pragma once
// One remote input event from the supporter's viewer, tagged by `type`.
#include <string>
#include <variant>

#include "util/json.h"
#include "util/result.h"

namespace kestova {

struct MouseMove {
  double x = 0, y = 0;
  bool operator==(const MouseMove&) const = default;
};
struct MouseDown {
  std::string button;
  double x = 0, y = 0;
  bool operator==(const MouseDown&) const = default;
};
struct MouseUp {
  std::string button;
  double x = 0, y = 0;
  bool operator==(const MouseUp&) const = default;
};
struct MouseWheel {
  double deltaX = 0, deltaY = 0, x = 0, y = 0;
  bool operator==(const MouseWheel&) const = default;
};
struct KeyDown {
  std::string key, code;
  bool ctrlKey = false, altKey = false, shiftKey = false, metaKey = false;
  bool operator==(const KeyDown&) const = default;
};
struct KeyUp {
  std::string key, code;
  bool ctrlKey = false, altKey = false, shiftKey = false, metaKey = false;
  bool operator==(const KeyUp&) const = default;
};
struct Text {
  std::string text;
  bool operator==(const Text&) const = default;
};

// Variants in declared order.
using RemoteInputEvent = std::variant<MouseMove, MouseDown, MouseUp, MouseWheel, KeyDown, KeyUp, Text>;

// Decodes the object or array form; the error is the description of the
// first fault found.
Result<RemoteInputEvent> decode_remote_input_event(const Json& value);

}  // namespace kestova
