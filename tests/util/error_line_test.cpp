// The one standard-error writer and the catch-everything guard.
#include "util/error_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestova {
namespace {

// name labels the instance, body runs under guarded, ran_through is the expected return, and
// written is the exact standard-error text.
struct GuardCase {
  const char* name;
  std::function<void()> body;
  bool ran_through;
  std::string written;
};

class Guarded : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guarded, CatchesEverythingAndWritesOneLine) {
  const GuardCase& c = GetParam();
  ::testing::internal::CaptureStderr();
  // The cases expect true only when the body returns normally. A throw gives false and one line:
  // the entry name, then the message, or a fixed text for anything that is not a std::exception.
  const bool ran = guarded("the entry", c.body);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.written);
  EXPECT_EQ(ran, c.ran_through);
}

struct NotAnException {};

// The last argument names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(Bodies, Guarded,
                         ::testing::Values(GuardCase{"returns", [] {}, true, ""},
                                           GuardCase{"std_exception", [] { throw std::runtime_error("went wrong"); },
                                                     false, "the entry: went wrong\n"},
                                           GuardCase{"int", [] { throw 7; }, false,
                                                     "the entry: an exception that is no std::exception\n"},
                                           GuardCase{"struct", [] { throw NotAnException{}; }, false,
                                                     "the entry: an exception that is no std::exception\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorLine, WritesTheWholeTextAndOneLineBreak) {
  ::testing::internal::CaptureStderr();
  write_error_line("capture error: 모니터를 찾을 수 없습니다.");
  // Three bytes with a NUL in the middle: the writer must use the length, not stop at the NUL.
  write_error_line(std::string("a\0b", 3));  // the text, not a C string
  // Empty text still produces a line break.
  write_error_line("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "capture error: 모니터를 찾을 수 없습니다.\n" + std::string("a\0b\n", 4) + "\n");
}

// Long lines from several threads at once: each arrives whole.
TEST(ErrorLine, LinesOfSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 6;
  constexpr int kLines = 200;
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      // Each thread repeats a 1500-character line of its own letter, so any interleaving shows up
      // as a mixed line or a wrong length.
      const std::string line(1500, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) write_error_line(line);
    });
  }
  for (auto& w : writers) w.join();
  std::istringstream written(::testing::internal::GetCapturedStderr());
  int count = 0;
  for (std::string line; std::getline(written, line); ++count) {
    ASSERT_EQ(line.size(), 1500u) << "line " << count;
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << count << " is mixed";
  }
  // Every line must arrive: 6 threads × 200 lines = 1200.
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
}  // namespace kestova
