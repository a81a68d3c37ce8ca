/*
 * Opens desktop duplications on Win32: open makes the process DPI aware, creates a hardware
 * Direct3D 11 device, finds the adapter output whose monitor matches the handle, and duplicates it
 * through a DuplicationCalls object, either the system's or one supplied by the caller. The
 * session then runs acquire_next_frame, create_staging, copy_and_map and unmap in turn, copying
 * the held frame texture into a CPU-readable staging texture and packing its rows. At most one
 * frame is held at a time, since each acquisition first releases the last, and recreate replaces
 * the duplication once access is lost.
 */
#include "platform/win32/win32_duplication.h"

#include <d3d11.h>
#include <dxgi1_5.h>
#include <windows.h>
#include <wrl/client.h>

#include <vector>

#include "platform/row_packing.h"
#include "platform/win32/duplication_calls.h"
#include "platform/win32/win32_error.h"

namespace kestova::platform::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// HRESULTs are described as unsigned 32-bit codes.
Error api_error(HRESULT hr) { return windows_api_error(describe_error(static_cast<std::uint32_t>(hr))); }

// PixelFormat::Other has no DXGI counterpart and maps to DXGI_FORMAT_UNKNOWN.
DXGI_FORMAT to_dxgi(PixelFormat f) {
  switch (f) {
    case PixelFormat::Bgra8: return DXGI_FORMAT_B8G8R8A8_UNORM;
    case PixelFormat::Rgba8: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case PixelFormat::Rgba16F: return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case PixelFormat::Other: break;
  }
  return DXGI_FORMAT_UNKNOWN;
}

PixelFormat from_dxgi(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_B8G8R8A8_UNORM: return PixelFormat::Bgra8;
    case DXGI_FORMAT_R8G8B8A8_UNORM: return PixelFormat::Rgba8;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return PixelFormat::Rgba16F;
    default: return PixelFormat::Other;
  }
}

// Only the half-float format takes 8 bytes; every other format is counted as 4.
std::size_t bytes_per_pixel(DXGI_FORMAT f) { return f == DXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4; }

class SystemCalls final : public DuplicationCalls {
 public:
  DWORD set_per_monitor_dpi_awareness() override {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // The function is looked up at run time, so a user32 without it gives ERROR_PROC_NOT_FOUND
    // instead of failing to load.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    auto set = user32 ? reinterpret_cast<SetContext>(
                            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                      : nullptr;
    if (!set) return ERROR_PROC_NOT_FOUND;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    if (set(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-4)))) return ERROR_SUCCESS;
    return GetLastError();
  }

  HRESULT duplicate_output1(IDXGIOutput5& output, ID3D11Device& device, UINT count, const DXGI_FORMAT* formats,
                            IDXGIOutputDuplication** duplication) override {
    // Passes the caller's format list unchanged, with no flags.
    return output.DuplicateOutput1(&device, 0, count, formats, duplication);
  }
};

// Per-monitor DPI awareness (version 2) so that the output's coordinates are
// physical pixels; access denied means it was set before.
Status make_dpi_aware(DuplicationCalls& calls) {
  const DWORD e = calls.set_per_monitor_dpi_awareness();
  if (e == ERROR_SUCCESS || e == ERROR_ACCESS_DENIED) return {};
  return windows_api_error(describe_error(e));
}

// Owns the device, its context, the output and the current duplication; formats_ keeps the list
// from open so recreate can ask for the same formats.
class Win32Session final : public DuplicationSession {
 public:
  Win32Session(std::shared_ptr<DuplicationCalls> calls, ComPtr<ID3D11Device> device,
               ComPtr<ID3D11DeviceContext> context, ComPtr<IDXGIOutput5> output, ComPtr<IDXGIOutputDuplication> dup,
               std::vector<DXGI_FORMAT> formats)
      : calls_(std::move(calls)),
        device_(std::move(device)),
        context_(std::move(context)),
        output_(std::move(output)),
        dup_(std::move(dup)),
        formats_(std::move(formats)) {}

  // The mapping is ended before the frame goes back to the duplication.
  ~Win32Session() override {
    unmap();
    (void)release_frame();  // nothing to report at the end
  }

  // The old duplication is dropped before a new one is asked for, so after a failure dup_ stays
  // null and acquire_next_frame answers kAccessLost until recreate succeeds.
  Status recreate() override {
    unmap();
    frame_.Reset();
    held_ = false;
    dup_.Reset();
    ComPtr<IDXGIOutputDuplication> dup;
    const HRESULT hr = calls_->duplicate_output1(*output_.Get(), *device_.Get(), static_cast<UINT>(formats_.size()),
                                                 formats_.data(), &dup);
    if (FAILED(hr)) return api_error(hr);
    dup_ = std::move(dup);
    return {};
  }

  Result<AcquiredFrame> acquire_next_frame(std::uint32_t timeout_ms) override {
    if (!dup_) return error(kAccessLost);
    // The previous frame is released first, and a failed release ends this call before a new frame
    // is asked for.
    KESTOVA_TRY(release_frame());
    DXGI_OUTDUPL_FRAME_INFO info{};
    ComPtr<IDXGIResource> resource;
    const HRESULT hr = dup_->AcquireNextFrame(timeout_ms, &info, &resource);
    if (hr == DXGI_ERROR_WAIT_TIMEOUT) return error(kAcquireTimedOut);
    if (hr == DXGI_ERROR_ACCESS_LOST) return error(kAccessLost);
    if (FAILED(hr)) return api_error(hr);
    // Marked held before the resource is checked, because a successful acquisition without a
    // resource still holds a frame that must be released.
    held_ = true;
    if (!resource) return error(kNoAcquiredFrame);
    ComPtr<ID3D11Texture2D> texture;
    if (const HRESULT q = resource.As(&texture); FAILED(q)) return api_error(q);
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    frame_ = std::move(texture);
    // Kept so create_staging can use the frame's own format when asked for PixelFormat::Other.
    frame_format_ = desc.Format;
    return AcquiredFrame{desc.Width, desc.Height, from_dxgi(desc.Format)};
  }

  // The old texture is let go only once the new one exists: after a failed
  // creation, frames of the old size and format still have their texture.
  Status create_staging(std::uint32_t width, std::uint32_t height, PixelFormat format) override {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // Other takes the format of the last acquired frame.
    desc.Format = format == PixelFormat::Other ? frame_format_ : to_dxgi(format);
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    // Only once the new texture exists is the old one unmapped and let go.
    if (const HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &staging); FAILED(hr)) return api_error(hr);
    release_staging();
    staging_ = std::move(staging);
    staging_desc_ = desc;
    return {};
  }

  void release_staging() override {
    unmap();
    staging_.Reset();
  }

  Result<std::span<const std::uint8_t>> copy_and_map(std::vector<std::uint8_t>& packing) override {
    // Without both a staging texture and a held frame texture this answers E_POINTER as a Windows
    // error.
    if (!staging_ || !frame_) return windows_api_error(describe_error(static_cast<std::uint32_t>(E_POINTER)));
    // The copy needs the staging texture to match the frame's size and format, which
    // create_staging is given by the caller.
    context_->CopyResource(staging_.Get(), frame_.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (const HRESULT hr = context_->Map(staging_.Get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr)) {
      return api_error(hr);
    }
    mapped_ = true;
    // The tight row size, e.g. 1920 BGRA pixels give 7680 bytes; the mapped RowPitch may be
    // larger, and pack_rows is given both.
    const std::size_t row = std::size_t{staging_desc_.Width} * bytes_per_pixel(staging_desc_.Format);
    return pack_rows(static_cast<const std::uint8_t*>(mapped.pData), mapped.RowPitch, row, staging_desc_.Height,
                     packing);
  }

  void unmap() override {
    // Unmap is called only while a map is open and the texture still exists; the flag is cleared
    // either way.
    if (mapped_ && staging_) context_->Unmap(staging_.Get(), 0);
    mapped_ = false;
  }

 private:
  // The texture reference is dropped even when no frame is held or the duplication is gone.
  Status release_frame() {
    frame_.Reset();
    if (!held_ || !dup_) return {};
    held_ = false;
    const HRESULT hr = dup_->ReleaseFrame();
    if (hr == DXGI_ERROR_ACCESS_LOST) return error(kAccessLost);
    // DXGI_ERROR_INVALID_CALL is taken as nothing to release; lost access and other failures are
    // reported, with held_ already cleared.
    if (FAILED(hr) && hr != DXGI_ERROR_INVALID_CALL) return api_error(hr);
    return {};
  }

  std::shared_ptr<DuplicationCalls> calls_;
  ComPtr<ID3D11Device> device_;
  ComPtr<ID3D11DeviceContext> context_;
  ComPtr<IDXGIOutput5> output_;
  ComPtr<IDXGIOutputDuplication> dup_;
  std::vector<DXGI_FORMAT> formats_;
  ComPtr<ID3D11Texture2D> frame_;
  DXGI_FORMAT frame_format_ = DXGI_FORMAT_B8G8R8A8_UNORM;
  ComPtr<ID3D11Texture2D> staging_;
  D3D11_TEXTURE2D_DESC staging_desc_{};
  bool held_ = false;
  bool mapped_ = false;
};

class Win32Duplication final : public Duplication {
 public:
  explicit Win32Duplication(std::shared_ptr<DuplicationCalls> calls) : calls_(std::move(calls)) {}

  Result<std::unique_ptr<DuplicationSession>> open(MonitorHandle monitor,
                                                   std::span<const PixelFormat> formats) override {
    // Runs on every open; a DPI failure other than access denied ends it before any device is
    // made.
    KESTOVA_TRY(make_dpi_aware(*calls_));

    const D3D_FEATURE_LEVEL wanted[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, wanted,
                                   2, D3D11_SDK_VERSION, &device, &level, &context);
    // Asked again with 11.0 alone when the list with 11.1 is refused as invalid.
    if (hr == E_INVALIDARG) {  // systems that do not know 11.1
      hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, wanted + 1,
                             1, D3D11_SDK_VERSION, &device, &level, &context);
    }
    if (FAILED(hr)) return api_error(hr);
    // Devices below 11.0 are refused as unsupported.
    if (level < D3D_FEATURE_LEVEL_11_0) return api_error(DXGI_ERROR_UNSUPPORTED);

    ComPtr<IDXGIDevice> dxgi_device;
    if (hr = device.As(&dxgi_device); FAILED(hr)) return api_error(hr);
    ComPtr<IDXGIAdapter> adapter;
    if (hr = dxgi_device->GetAdapter(&adapter); FAILED(hr)) return api_error(hr);

    const HMONITOR target = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(monitor.value));
    ComPtr<IDXGIOutput> found;
    // Outputs are tried in order until one's monitor matches; DXGI_ERROR_NOT_FOUND ends the list,
    // and an output whose description fails is passed over.
    for (UINT i = 0;; ++i) {
      ComPtr<IDXGIOutput> output;
      hr = adapter->EnumOutputs(i, &output);
      if (hr == DXGI_ERROR_NOT_FOUND) break;
      if (FAILED(hr)) return api_error(hr);
      DXGI_OUTPUT_DESC desc{};
      if (SUCCEEDED(output->GetDesc(&desc)) && desc.Monitor == target) {
        found = std::move(output);
        break;
      }
    }
    // Only outputs of the device's own adapter are searched, so a monitor on another adapter is
    // not found.
    if (!found) return error(kOutputNotFound);
    ComPtr<IDXGIOutput5> output5;
    if (hr = found.As(&output5); FAILED(hr)) return api_error(hr);

    std::vector<DXGI_FORMAT> list;
    // Other becomes DXGI_FORMAT_UNKNOWN in the list passed on.
    for (PixelFormat f : formats) list.push_back(to_dxgi(f));
    ComPtr<IDXGIOutputDuplication> dup;
    hr = calls_->duplicate_output1(*output5.Get(), *device.Get(), static_cast<UINT>(list.size()), list.data(), &dup);
    if (FAILED(hr)) return api_error(hr);
    return std::unique_ptr<DuplicationSession>(std::make_unique<Win32Session>(
        calls_, std::move(device), std::move(context), std::move(output5), std::move(dup), std::move(list)));
  }

 private:
  std::shared_ptr<DuplicationCalls> calls_;
};

}  // namespace

// Each call gives a new object calling the system functions.
std::shared_ptr<DuplicationCalls> system_duplication_calls() { return std::make_shared<SystemCalls>(); }

std::shared_ptr<Duplication> make_win32_duplication(std::shared_ptr<DuplicationCalls> calls) {
  return std::make_shared<Win32Duplication>(std::move(calls));
}

std::shared_ptr<Duplication> make_win32_duplication() { return make_win32_duplication(system_duplication_calls()); }

}  // namespace kestova::platform::win32
