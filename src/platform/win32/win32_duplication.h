#pragma once
// Desktop duplication over DXGI and Direct3D 11: a hardware device with BGRA
// support on the default adapter (feature level 11.0 or above), the adapter
// output that shows the monitor, IDXGIOutput5::DuplicateOutput1 with the
// format list, a staging texture the processor reads, and packed rows. The
// DPI call and DuplicateOutput1 go through duplication_calls.h; this is the
// duplication with the system's own calls.
#include <memory>

#include "platform/duplication.h"

namespace kestova::platform::win32 {

std::shared_ptr<Duplication> make_win32_duplication();

}  // namespace kestova::platform::win32
