/*
 * Tests for the Win32 system backend: the path it reports for the running executable, running a
 * body on another thread with a requested stack size, and an exception thrown by that body coming
 * out of the call.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/win32/win32_system.h"

namespace kestova::platform::win32 {
namespace {

TEST(Win32System, ExecutablePathIsThisTestWithBackslashes) {
  auto path = make_win32_system()->current_executable_path();
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_NE(path->find('\\'), std::string::npos) << *path;
  EXPECT_NE(path->find("win32_display_tests.exe"), std::string::npos) << *path;
  EXPECT_EQ(path->rfind("/Applications/", 0), std::string::npos);
}

TEST(Win32System, ThreadRunsBodyElsewhereWithItsStack) {
  const DWORD caller = GetCurrentThreadId();
  // Starts at the caller's id, so a body that never ran fails the later inequality.
  DWORD ran_on = caller;
  ULONG_PTR low = 0, high = 0;
  Status s = make_win32_system()->run_on_thread_with_stack(8u << 20, "context", [&] {
    ran_on = GetCurrentThreadId();
    GetCurrentThreadStackLimits(&low, &high);
  });
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_NE(ran_on, caller);
  // The limits span the running thread's stack; it must cover the 8u << 20 = 8,388,608 bytes
  // requested.
  EXPECT_GE(high - low, 8u << 20);
}

TEST(Win32System, FailureOfTheBodyReachesTheCaller) {
  EXPECT_THROW(
      (void)make_win32_system()->run_on_thread_with_stack(1u << 20, "x", [] { throw std::runtime_error("boom"); }),
      std::runtime_error);
}

}  // namespace
}  // namespace kestova::platform::win32
