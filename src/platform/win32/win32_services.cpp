// The Windows backend assembled.
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_display.h"
#include "platform/win32/win32_duplication.h"
#include "platform/win32/win32_input.h"
#include "platform/win32/win32_system.h"

namespace kestova::platform::win32 {

// Builds each service through its own factory, none of which takes an argument, and returns the
// four together in one Services value.
Services make_win32_services() {
  Services s;
  s.display = make_win32_display();
  s.duplication = make_win32_duplication();
  s.input = make_win32_input();
  s.system = make_win32_system();
  return s;
}

}  // namespace kestova::platform::win32
