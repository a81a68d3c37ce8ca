// The COM objects of the stand-in: the output duplication, and the texture
// (with its resource) of a frame that cannot be staged. Real frames are
// textures of the caller's device, handed out as their own IDXGIResource.
#include "platform/win32/scripted/script_state.h"

#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>

namespace kestova::platform::win32::scripted {
namespace {

using Microsoft::WRL::ComPtr;

// Reference counting and QueryInterface for an object of one interface chain.
template <class Interface>
class ComObject : public Interface {
 public:
  // The count starts at 1, so the code that calls new owns the first reference and needs no
  // AddRef.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The object deletes itself when the last reference goes; the protected destructor keeps callers
  // from deleting it any other way.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;
  // This object for any of `ids` (IUnknown always), E_NOINTERFACE otherwise.
  HRESULT answer(REFIID riid, void** out, std::initializer_list<IID> ids) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is accepted for every object; the loop then checks each listed interface until one
    // matches.
    bool known = IsEqualIID(riid, __uuidof(IUnknown));
    for (const IID& id : ids) known = known || IsEqualIID(riid, id);
    if (!known) return E_NOINTERFACE;
    // Each successful answer adds a reference that the caller must release.
    AddRef();
    *out = static_cast<Interface*>(this);
    return S_OK;
  }

 private:
  // Atomic because references may be added and released from more than one thread without the
  // script's mutex.
  std::atomic<ULONG> refs_{1};
};

// A texture that only describes itself: 2^20 x 2^20 BGRA pixels, more than
// any Direct3D 11 device makes. Nothing but GetDesc is asked of it before the
// staging creation fails.
class UnstageableTexture final : public ComObject<ID3D11Texture2D> {
 public:
  // This object itself serves as the texture, the resource and the device child.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return answer(riid, out, {__uuidof(ID3D11DeviceChild), __uuidof(ID3D11Resource), __uuidof(ID3D11Texture2D)});
  }
  // The texture belongs to no device, so a caller asking for one gets null.
  void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override {
    if (device) *device = nullptr;
  }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
    if (dimension) *dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  }
  void STDMETHODCALLTYPE SetEvictionPriority(UINT) override {}
  UINT STDMETHODCALLTYPE GetEvictionPriority() override { return 0; }
  // Everything except size, one mip level, one array slice, the format and single sampling is left
  // at zero, which is enough for a staging description copied from it to fail at creation.
  void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override {
    if (!desc) return;
    *desc = D3D11_TEXTURE2D_DESC{};
    desc->Width = 1u << 20;
    desc->Height = 1u << 20;
    desc->MipLevels = 1;
    desc->ArraySize = 1;
    desc->Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc->SampleDesc.Count = 1;
    desc->Usage = D3D11_USAGE_DEFAULT;
  }
};

// The resource that hands out an UnstageableTexture.
class UnstageableResource final : public ComObject<IDXGIResource> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Each request for the texture or the resource interface gives a new UnstageableTexture with
    // its own first reference, passed straight to the caller; other requests go to answer and
    // return this object.
    if (out && (IsEqualIID(riid, __uuidof(ID3D11Texture2D)) || IsEqualIID(riid, __uuidof(ID3D11Resource)))) {
      *out = static_cast<ID3D11Texture2D*>(new UnstageableTexture());
      return S_OK;
    }
    return answer(riid, out, {__uuidof(IDXGIObject), __uuidof(IDXGIDeviceSubObject), __uuidof(IDXGIResource)});
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID, void** device) override {
    if (device) *device = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* handle) override {
    if (handle) *handle = nullptr;
    return E_NOTIMPL;
  }
  // Reports no usage flags but succeeds.
  HRESULT STDMETHODCALLTYPE GetUsage(DXGI_USAGE* usage) override {
    if (usage) *usage = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetEvictionPriority(UINT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetEvictionPriority(UINT* priority) override {
    if (priority) *priority = 0;
    return S_OK;
  }
};

// Only the half-float format takes 8 bytes a pixel; every other format is counted as 4.
UINT bytes_per_pixel(DXGI_FORMAT format) { return format == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4; }

// The frame as a texture of `device`, as the system's duplication hands out
// the desktop image: default usage, one mip level, the image as its content.
HRESULT make_frame_texture(ID3D11Device& device, const FrameImage& image, IDXGIResource** resource) {
  // Same shape as a duplicated desktop image, so the session code stages and copies it as it would
  // a system frame.
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = image.width;
  desc.Height = image.height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = image.format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  // Rows must be tightly packed: a 4 x 2 BGRA image gives a pitch of 16 and needs exactly 32
  // bytes; any other size is refused with E_INVALIDARG before the device is asked.
  const UINT pitch = image.width * bytes_per_pixel(image.format);
  if (image.pixels.size() != std::size_t{pitch} * image.height) return E_INVALIDARG;
  const D3D11_SUBRESOURCE_DATA content{image.pixels.data(), pitch, 0};
  ComPtr<ID3D11Texture2D> texture;
  if (const HRESULT hr = device.CreateTexture2D(&desc, &content, &texture); FAILED(hr)) return hr;
  // The resource is the texture's own IDXGIResource interface, holding its own reference; the
  // ComPtr's reference goes when it leaves scope.
  return texture->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(resource));
}

// Serves the shared script's steps one acquisition at a time, holding at most one frame; held_ and
// lost_ belong to this duplication, while the steps and the record are shared with the calls
// object and every other duplication.
class ScriptedOutputDuplication final : public ComObject<IDXGIOutputDuplication> {
 public:
  // Counted alive at construction and uncounted in the destructor, so the record shows
  // duplications the holder has not released.
  ScriptedOutputDuplication(std::shared_ptr<ScriptState> state, ID3D11Device& device, UINT width, UINT height)
      : state_(std::move(state)), device_(&device), width_(width), height_(height) {
    std::lock_guard lock(state_->mutex);
    ++state_->record.duplications_alive;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return answer(riid, out, {__uuidof(IDXGIObject), __uuidof(IDXGIOutputDuplication)});
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }

  // Reports the size given at creation and BGRA, whatever the frames actually served are.
  void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) override {
    if (!desc) return;
    *desc = DXGI_OUTDUPL_DESC{};
    desc->ModeDesc.Width = width_;
    desc->ModeDesc.Height = height_;
    desc->ModeDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
    desc->DesktopImageInSystemMemory = FALSE;
  }

  HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT timeout_ms, DXGI_OUTDUPL_FRAME_INFO* info,
                                             IDXGIResource** resource) override {
    // With either pointer null nothing is counted; otherwise both outputs are cleared before any
    // answer, so a failure leaves no frame info and a null resource.
    if (!info || !resource) return E_INVALIDARG;
    *info = DXGI_OUTDUPL_FRAME_INFO{};
    *resource = nullptr;
    // A unique_lock because the wait below releases it while blocked.
    std::unique_lock lock(state_->mutex);
    ++state_->record.acquisitions;
    // Once access is lost every acquisition answers the same, consuming no steps; only a new
    // duplication serves the rest.
    if (lost_) return DXGI_ERROR_ACCESS_LOST;
    // Acquiring again while a frame is held is refused and counted, and takes no step.
    if (held_) {
      ++state_->record.acquires_while_held;
      return DXGI_ERROR_INVALID_CALL;
    }
    const std::uint32_t live = state_->live_interval_ms;
    // With a live desktop the wait is cut to the interval when shorter: interval 50 and time-out
    // 500 wait 50 ms, interval 500 and time-out 100 wait 100 ms.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(live ? std::min(live, timeout_ms) : timeout_ms);
    Step step;
    do {
      // The wait ends as soon as any step is queued; when the deadline passes with none, a live
      // desktop whose interval fits in the time-out gives a fresh frame, otherwise the call times
      // out.
      if (!state_->changed.wait_until(lock, deadline, [&] { return !state_->steps.empty(); })) {
        if (!live || live > timeout_ms) return DXGI_ERROR_WAIT_TIMEOUT;
        step = Step{StepKind::Frame, live_frame(), S_OK};
        break;
      }
      // Release failures met here are dropped, since no frame is held to release, and the loop
      // waits on until the same deadline for the next step.
      step = std::move(state_->steps.front());
      state_->steps.pop_front();
    } while (step.kind == StepKind::ReleaseFailure);  // nothing held to release
    // Timeout, lost access and failures return without holding a frame; the frame kinds fall
    // through to mark one held.
    switch (step.kind) {
      case StepKind::Timeout: return DXGI_ERROR_WAIT_TIMEOUT;
      case StepKind::AccessLost: lost_ = true; return DXGI_ERROR_ACCESS_LOST;
      case StepKind::Failure: return step.hr;
      // Held like a real frame, so ReleaseFrame must still be called, but the resource stays null.
      case StepKind::NoResource:
        held_ = true;
        ++state_->record.frames_acquired;
        return S_OK;
      case StepKind::ReleaseFailure: break;  // passed over above
      case StepKind::UnstageableFrame: *resource = new UnstageableResource(); break;
      case StepKind::Frame:
        // A frame that cannot be made into a texture returns the error and is not held; its step
        // is already consumed.
        if (const HRESULT hr = make_frame_texture(*device_.Get(), step.image, resource); FAILED(hr)) return hr;
        break;
    }
    held_ = true;
    ++state_->record.frames_acquired;
    // Every served frame reports one accumulated frame and the present time from the performance
    // counter.
    info->AccumulatedFrames = 1;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    info->LastPresentTime = now;
    return S_OK;
  }

  // Reports no rectangles; succeeds only while a frame is held.
  HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT, RECT*, UINT* required) override {
    std::lock_guard lock(state_->mutex);
    if (required) *required = 0;
    return held_ ? S_OK : DXGI_ERROR_INVALID_CALL;
  }
  HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT* required) override {
    std::lock_guard lock(state_->mutex);
    if (required) *required = 0;
    return held_ ? S_OK : DXGI_ERROR_INVALID_CALL;
  }
  HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT, void*, UINT* required,
                                                 DXGI_OUTDUPL_POINTER_SHAPE_INFO*) override {
    std::lock_guard lock(state_->mutex);
    if (required) *required = 0;
    return held_ ? S_OK : DXGI_ERROR_INVALID_CALL;
  }
  // The desktop image is never in system memory here.
  HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT*) override { return DXGI_ERROR_UNSUPPORTED; }
  HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() override { return DXGI_ERROR_UNSUPPORTED; }

  // Lost access is checked first, so a duplication that lost it answers DXGI_ERROR_ACCESS_LOST
  // even with no frame held.
  HRESULT STDMETHODCALLTYPE ReleaseFrame() override {
    std::lock_guard lock(state_->mutex);
    if (lost_) return DXGI_ERROR_ACCESS_LOST;
    if (!held_) return DXGI_ERROR_INVALID_CALL;
    // The frame counts as released even when a scripted failure is returned below.
    held_ = false;
    ++state_->record.frames_released;
    // A release failure is consumed only when it is the next step; any other step stays for the
    // next acquisition.
    if (state_->steps.empty() || state_->steps.front().kind != StepKind::ReleaseFailure) return S_OK;
    const HRESULT hr = state_->steps.front().hr;
    state_->steps.pop_front();
    // Lost access from a release carries over to every later acquisition and release of this
    // duplication.
    if (hr == DXGI_ERROR_ACCESS_LOST) lost_ = true;
    return hr;
  }

 private:
  // Private, so only the last Release destroys the object.
  ~ScriptedOutputDuplication() override {
    std::lock_guard lock(state_->mutex);
    --state_->record.duplications_alive;
  }

  // The next picture of the live desktop.
  FrameImage live_frame() {
    // The picture is the base colour in every pixel, with one white square of this side in a grid
    // of places.
    constexpr std::uint32_t kSide = 32;
    constexpr std::uint8_t kBase[4] = {0x60, 0x30, 0x10, 0xFF};
    FrameImage f{width_, height_, DXGI_FORMAT_B8G8R8A8_UNORM, {}};
    f.pixels.resize(std::size_t{width_} * height_ * 4);
    for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = kBase[i % 4];
    // Places are whole 32-pixel cells, at least one each way: for 100 x 70 there are 3 per row and
    // 2 rows, and index 4 puts the square at (32, 32); after 6 frames it starts over at (0, 0).
    const std::uint32_t per_row = std::max<std::uint32_t>(width_ / kSide, 1);
    const std::uint32_t rows = std::max<std::uint32_t>(height_ / kSide, 1);
    const std::uint32_t x0 = static_cast<std::uint32_t>(live_index_ % per_row) * kSide;
    const std::uint32_t y0 = static_cast<std::uint32_t>((live_index_ / per_row) % rows) * kSide;
    ++live_index_;
    // The square is clipped at the right and bottom edges: on an output 20 pixels wide only 20
    // pixels of each row are filled.
    for (std::uint32_t y = y0; y < std::min(y0 + kSide, height_); ++y) {
      std::fill_n(f.pixels.begin() + (std::size_t{y} * width_ + x0) * 4, std::min(kSide, width_ - x0) * 4, 0xFF);
    }
    return f;
  }

  std::shared_ptr<ScriptState> state_;
  // Holds a reference to the caller's device, so frame textures can be made while the duplication
  // lives.
  ComPtr<ID3D11Device> device_;
  const UINT width_;
  const UINT height_;
  bool held_ = false;  // guarded by state_->mutex
  bool lost_ = false;  // guarded by state_->mutex
  // Advances once per live frame and is kept per duplication, so a new duplication's square starts
  // at the first place.
  std::uint64_t live_index_ = 0;
};

}  // namespace

// The returned pointer carries the object's first reference, which the caller takes over.
IDXGIOutputDuplication* make_output_duplication(std::shared_ptr<ScriptState> state, ID3D11Device& device, UINT width,
                                                UINT height) {
  return new ScriptedOutputDuplication(std::move(state), device, width, height);
}

}  // namespace kestova::platform::win32::scripted
