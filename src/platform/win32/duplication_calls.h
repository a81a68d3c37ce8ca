#pragma once
// The two calls of the duplication that a system may refuse although the rest
// of the path works: the process's per-monitor DPI awareness and
// IDXGIOutput5::DuplicateOutput1. Everything else (device, adapter, outputs,
// acquisition through the duplication, staging, map) is always the system's
// own. The default is the real calls; a test can stand in for both at once.
#include <memory>

// Before <windows.h>: its SM_* macros would clash with display.h's names.
#include "platform/duplication.h"

#include <d3d11.h>
#include <dxgi1_5.h>

namespace kestova::platform::win32 {

class DuplicationCalls {
 public:
  virtual ~DuplicationCalls() = default;
  // SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2):
  // ERROR_SUCCESS, or the error code that GetLastError gave.
  virtual DWORD set_per_monitor_dpi_awareness() = 0;
  // output.DuplicateOutput1(device, 0, count, formats, duplication).
  virtual HRESULT duplicate_output1(IDXGIOutput5& output, ID3D11Device& device, UINT count, const DXGI_FORMAT* formats,
                                    IDXGIOutputDuplication** duplication) = 0;
};

// The system's own calls.
std::shared_ptr<DuplicationCalls> system_duplication_calls();

// Desktop duplication that makes those two calls through `calls`.
std::shared_ptr<Duplication> make_win32_duplication(std::shared_ptr<DuplicationCalls> calls);

}  // namespace kestova::platform::win32
