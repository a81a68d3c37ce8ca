#pragma once
// The script shared by the scripted calls and every duplication they made
// (a duplication may outlive the calls object in its holder's hands).
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/win32/scripted/scripted_duplication.h"

namespace kestova::platform::win32::scripted {

enum class StepKind { Frame, UnstageableFrame, Timeout, AccessLost, Failure, NoResource, ReleaseFailure };

struct Step {
  StepKind kind = StepKind::Timeout;
  FrameImage image;   // Frame
  HRESULT hr = S_OK;  // Failure, ReleaseFailure
};

struct ScriptedDuplicationCalls::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<Step> steps;
  std::deque<HRESULT> duplicate_failures;
  DWORD dpi_answer = ERROR_SUCCESS;
  std::uint32_t live_interval_ms = 0;  // 0: no live desktop
  DuplicationRecord record;
};

using ScriptState = ScriptedDuplicationCalls::State;

// A new duplication of an output of `width` x `height` pixels on `device`.
IDXGIOutputDuplication* make_output_duplication(std::shared_ptr<ScriptState> state, ID3D11Device& device, UINT width,
                                                UINT height);

}  // namespace kestova::platform::win32::scripted
