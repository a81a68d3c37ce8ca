#pragma once
// A stand-in for the two duplication calls of duplication_calls.h, for tests
// (and the harness) on systems that cannot duplicate the desktop, such as
// Wine. The DPI call answers as scripted; DuplicateOutput1 gives an
// IDXGIOutputDuplication of our own that serves scripted frames as textures
// made on the caller's real Direct3D 11 device, so that everything after the
// call (acquisition, staging, copy, map, packing, release, recreation) runs
// the real session code against the real device.
//
// Not part of the agent: only tests and the harness link it.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win32/duplication_calls.h"

namespace kestova::platform::win32::scripted {

// One desktop image: tightly packed rows of `format`.
struct FrameImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  DXGI_FORMAT format = DXGI_FORMAT_B8G8R8A8_UNORM;
  std::vector<std::uint8_t> pixels;
};

// What the stand-in saw, for the tests' checks.
struct DuplicationRecord {
  int dpi_calls = 0;
  int duplicate_calls = 0;           // DuplicateOutput1, failed ones included
  int duplications_alive = 0;        // duplications not yet released by their holder
  int acquisitions = 0;              // AcquireNextFrame calls
  int frames_acquired = 0;           // successful acquisitions (each holds a frame)
  int frames_released = 0;           // ReleaseFrame calls that released a held frame
  int acquires_while_held = 0;       // AcquireNextFrame before the held frame was released
  std::vector<DXGI_FORMAT> formats;  // the list the last DuplicateOutput1 was given
  std::size_t steps_left = 0;
};

class ScriptedDuplicationCalls final : public DuplicationCalls {
 public:
  ScriptedDuplicationCalls();
  ~ScriptedDuplicationCalls() override;

  // What the DPI call answers from now on (ERROR_SUCCESS at first).
  void answer_dpi(DWORD code);
  // The next DuplicateOutput1 calls fail with these, in order; then they succeed.
  void fail_duplicate_output(HRESULT hr);

  // Steps, served in order by whichever duplication is current. With no step
  // left, an acquisition waits up to its time-out for one and then answers
  // DXGI_ERROR_WAIT_TIMEOUT, as a still desktop does.
  void frame(FrameImage image);
  // A frame whose description no device can stage (2^20 x 2^20 pixels): the
  // staging texture for it cannot be created.
  void unstageable_frame();
  void timeout();
  // This duplication answers DXGI_ERROR_ACCESS_LOST from now on; a new one
  // (DuplicateOutput1 again) serves the steps that follow.
  void access_lost();
  // AcquireNextFrame fails with `hr`.
  void failure(HRESULT hr);
  // AcquireNextFrame succeeds without a frame resource.
  void no_resource();
  // ReleaseFrame of the frame held when this step comes up answers `hr`
  // (DXGI_ERROR_ACCESS_LOST also loses the duplication's access). An
  // acquisition with no frame held passes over it.
  void fail_release(HRESULT hr);

  // With no step left, serve a live desktop instead of timing out: every
  // `interval_ms` a new frame of the output's size (BGRA, one colour) with a
  // 32 x 32 white square that moves on by one place each frame.
  void live_desktop(std::uint32_t interval_ms);

  DuplicationRecord record() const;

  DWORD set_per_monitor_dpi_awareness() override;
  HRESULT duplicate_output1(IDXGIOutput5& output, ID3D11Device& device, UINT count, const DXGI_FORMAT* formats,
                            IDXGIOutputDuplication** duplication) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestova::platform::win32::scripted
