#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/system.h"

namespace kestova::platform {
namespace {

TEST(Win32System, ExecutablePathIsThisTestWithBackslashes) {
  auto path = current_executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_NE(path->find('\\'), std::string::npos) << *path;
  EXPECT_NE(path->find("win32_display_tests.exe"), std::string::npos) << *path;
  EXPECT_EQ(path->rfind("/Applications/", 0), std::string::npos);
}

TEST(Win32System, ThreadRunsBodyElsewhereWithItsStack) {
  const DWORD caller = GetCurrentThreadId();
  DWORD ran_on = caller;
  ULONG_PTR low = 0, high = 0;
  Status s = run_on_thread_with_stack(8u << 20, "context", [&] {
    ran_on = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
  });
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_NE(ran_on, caller);
  EXPECT_GE(high - low, 8u << 20);
}

TEST(Win32System, FailureOfTheBodyReachesTheCaller) {
  EXPECT_THROW(
      (void)run_on_thread_with_stack(1u << 20, "x", [] { throw std::runtime_error("boom"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace kestova::platform
