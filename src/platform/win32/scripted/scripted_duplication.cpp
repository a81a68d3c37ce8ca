// The script's entries and the two stand-in calls.
#include "platform/win32/scripted/scripted_duplication.h"

#include "platform/win32/scripted/script_state.h"

namespace kestova::platform::win32::scripted {
namespace {

// Appends under the lock and notifies only after the lock is released, so every acquisition
// waiting on `changed` wakes and finds the new step without blocking on the mutex at once.
void push(ScriptState& state, Step step) {
  {
    std::lock_guard lock(state.mutex);
    state.steps.push_back(std::move(step));
  }
  state.changed.notify_all();
}

}  // namespace

// The state is made once here; each duplication from duplicate_output1 receives a share of it, so
// the steps and the record are common to all of them.
ScriptedDuplicationCalls::ScriptedDuplicationCalls() : state_(std::make_shared<State>()) {}
ScriptedDuplicationCalls::~ScriptedDuplicationCalls() = default;

void ScriptedDuplicationCalls::answer_dpi(DWORD code) {
  std::lock_guard lock(state_->mutex);
  state_->dpi_answer = code;
}

// Queued failures are taken front first, one per duplicate_output1 call, before any output is
// asked for its description.
void ScriptedDuplicationCalls::fail_duplicate_output(HRESULT hr) {
  std::lock_guard lock(state_->mutex);
  state_->duplicate_failures.push_back(hr);
}

// Queued among the ordinary steps, so its place in the order decides which ReleaseFrame it
// answers.
void ScriptedDuplicationCalls::fail_release(HRESULT hr) { push(*state_, Step{StepKind::ReleaseFailure, {}, hr}); }

void ScriptedDuplicationCalls::frame(FrameImage image) { push(*state_, Step{StepKind::Frame, std::move(image), S_OK}); }
void ScriptedDuplicationCalls::unstageable_frame() { push(*state_, Step{StepKind::UnstageableFrame, {}, S_OK}); }
void ScriptedDuplicationCalls::timeout() { push(*state_, Step{StepKind::Timeout, {}, S_OK}); }
void ScriptedDuplicationCalls::access_lost() { push(*state_, Step{StepKind::AccessLost, {}, S_OK}); }
void ScriptedDuplicationCalls::failure(HRESULT hr) { push(*state_, Step{StepKind::Failure, {}, hr}); }
void ScriptedDuplicationCalls::no_resource() { push(*state_, Step{StepKind::NoResource, {}, S_OK}); }

// Read by an acquisition when it starts waiting, so a change reaches the next AcquireNextFrame,
// not one already waiting.
void ScriptedDuplicationCalls::live_desktop(std::uint32_t interval_ms) {
  std::lock_guard lock(state_->mutex);
  state_->live_interval_ms = interval_ms;
}

// steps_left is filled from the queue's size at copy time rather than kept in the record.
DuplicationRecord ScriptedDuplicationCalls::record() const {
  std::lock_guard lock(state_->mutex);
  DuplicationRecord r = state_->record;
  r.steps_left = state_->steps.size();
  return r;
}

DWORD ScriptedDuplicationCalls::set_per_monitor_dpi_awareness() {
  std::lock_guard lock(state_->mutex);
  ++state_->record.dpi_calls;
  return state_->dpi_answer;
}

HRESULT ScriptedDuplicationCalls::duplicate_output1(IDXGIOutput5& output, ID3D11Device& device, UINT count,
                                                    const DXGI_FORMAT* formats, IDXGIOutputDuplication** duplication) {
  // Checked before the count, so calls with bad arguments are not counted in duplicate_calls and
  // leave the recorded formats as they were.
  if (!duplication || (count > 0 && !formats)) return E_INVALIDARG;
  *duplication = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->record.duplicate_calls;
    // Recorded even when a scripted failure follows; with count 0 the list becomes empty.
    state_->record.formats.assign(formats, formats + count);
    if (!state_->duplicate_failures.empty()) {
      const HRESULT hr = state_->duplicate_failures.front();
      state_->duplicate_failures.pop_front();
      return hr;
    }
  }
  // The output is asked outside the lock; its desktop rectangle gives the size, e.g. left -1920
  // and right 0 give a width of 1920.
  DXGI_OUTPUT_DESC desc{};
  if (const HRESULT hr = output.GetDesc(&desc); FAILED(hr)) return hr;
  const RECT& r = desc.DesktopCoordinates;
  *duplication =
      make_output_duplication(state_, device, static_cast<UINT>(r.right - r.left), static_cast<UINT>(r.bottom - r.top));
  return S_OK;
}

}  // namespace kestova::platform::win32::scripted
