// Placeholder until the X11 input lands.
#include "platform/x11/x11_input.h"

namespace kestova::platform::x11 {

Result<std::shared_ptr<Input>> make_x11_input() { return error("X11 input is not built yet"); }

}  // namespace kestova::platform::x11
