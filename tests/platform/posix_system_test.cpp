// The Linux process services: the executable's path and threads with a
// chosen stack size and name.
#include "platform/posix/posix_system.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace kestova::platform::posix {
namespace {

TEST(PosixThread, CannotStartWithAnImpossibleStack) {
  bool ran = false;
  Status s = make_posix_system()->run_on_thread_with_stack(std::size_t{1} << 62, "huge", [&] { ran = true; });
  EXPECT_FALSE(s);
  EXPECT_FALSE(s.error().empty());
  EXPECT_FALSE(ran);
}

TEST(PosixThread, NamesTheThreadAndWaitsForIt) {
  char name[32] = {};
  Status s = make_posix_system()->run_on_thread_with_stack(
      1 << 20, "generated-app-context", [&] { pthread_getname_np(pthread_self(), name, sizeof name); });
  ASSERT_TRUE(s);
  EXPECT_STREQ(name, "generated-app-c");  // the system keeps 15 bytes
}

TEST(PosixThread, RunsTheBodyElsewhereWithTheStackAskedFor) {
  constexpr std::size_t kStack = 12u << 20;  // above the 8 MiB default
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on = caller;
  std::size_t stack = 0;
  Status s = make_posix_system()->run_on_thread_with_stack(kStack, "stack", [&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
  });
  ASSERT_TRUE(s);
  EXPECT_NE(ran_on, caller);
  EXPECT_GE(stack, kStack);
}

TEST(PosixThread, FailureOfTheBodyReachesTheCaller) {
  EXPECT_THROW(
      (void)make_posix_system()->run_on_thread_with_stack(1 << 20, "x", [] { throw std::runtime_error("boom"); }),
      std::runtime_error);
}

TEST(PosixExecutablePath, IsThisProcessImage) {
  auto path = make_posix_system()->current_executable_path();
  ASSERT_TRUE(path);
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(path.value(), std::string(buf, static_cast<std::size_t>(n)));
}

}  // namespace
}  // namespace kestova::platform::posix
