// Process services on Linux: the executable's path from /proc/self/exe and a
// thread with a chosen stack size (std::thread cannot set one).
#include "platform/posix/posix_system.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <vector>

#include "util/utf8.h"

namespace kestova::platform::posix {
namespace {

std::string errno_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

struct ThreadStart {
  std::function<void()> body;
  std::string name;
  std::exception_ptr failure;
};

void* thread_entry(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  // Linux keeps at most 15 bytes of a thread name.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  try {
    start->body();
  } catch (...) {
    // Re-thrown on the waiting thread, so a failure never crosses the
    // thread entry.
    start->failure = std::current_exception();
  }
  return nullptr;
}

class PosixSystem final : public System {
 public:
  Result<std::string> current_executable_path() override;
  Status run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                  std::function<void()> body) override;
  Result<std::thread> start_thread(std::function<void()> body) override;
};

Result<std::string> PosixSystem::current_executable_path() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return error(errno_text(errno));
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return utf8_lossy(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    buffer.resize(buffer.size() * 2);  // possibly cut: try again with more room
  }
}

Status PosixSystem::run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                             std::function<void()> body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return error(errno_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  ThreadStart start{std::move(body), name, nullptr};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return error(errno_text(rc));
  pthread_join(thread, nullptr);
  if (start.failure) std::rethrow_exception(start.failure);
  return {};
}

Result<std::thread> PosixSystem::start_thread(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return error(e.what());
  }
}

}  // namespace

std::shared_ptr<System> make_posix_system() { return std::make_shared<PosixSystem>(); }

}  // namespace kestova::platform::posix
