// Process services on Windows: the executable's path (GetModuleFileNameW) and
// a thread with a chosen stack size (CreateThread).
#include <windows.h>

#include <exception>
#include <system_error>
#include <vector>

#include "platform/win32/win32_error.h"
#include "platform/win32/win32_system.h"

namespace kestova::platform::win32 {
namespace {

struct ThreadStart {
  std::function<void()> body;
  std::exception_ptr failure;
};

DWORD WINAPI thread_entry(LPVOID raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  try {
    start->body();
  } catch (...) {
    // Re-thrown on the waiting thread, so a failure never crosses the
    // thread entry.
    start->failure = std::current_exception();
  }
  return 0;
}

class Win32System final : public System {
 public:
  Result<std::string> current_executable_path() override;
  Status run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                  std::function<void()> body) override;
  Result<std::thread> start_thread(std::function<void()> body) override;
};

Result<std::string> Win32System::current_executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return error(describe_error(GetLastError()));
    if (n < buffer.size()) return to_utf8(buffer.data(), n);
    buffer.resize(buffer.size() * 2);  // cut: try again with more room
  }
}

Status Win32System::run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                             std::function<void()> body) {
  ThreadStart start{std::move(body), nullptr};
  HANDLE thread = CreateThread(nullptr, stack_bytes, thread_entry, &start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return error(describe_error(GetLastError()));
  const std::wstring wide_name = to_wide(name);
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // SetThreadDescription exists from Windows 10 1607 on; look it up so older
  // systems (and Wine) still start.
  if (auto set = reinterpret_cast<SetDescription>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")))) {
    set(thread, wide_name.c_str());
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (start.failure) std::rethrow_exception(start.failure);
  return {};
}

Result<std::thread> Win32System::start_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return error(e.what());
  }
}

}  // namespace

std::shared_ptr<System> make_win32_system() { return std::make_shared<Win32System>(); }

}  // namespace kestova::platform::win32
