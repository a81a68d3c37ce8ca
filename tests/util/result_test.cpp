/*
 * Tests Result and Status. A Result holds a value or an error text, a default Status is ok, and
 * both test as bool. KESTOVA_TRY returns a failure's text from the enclosing function before later
 * steps run. KESTOVA_TRY_ASSIGN also declares the moved value on success. Steps records each call,
 * so the tests see exactly which steps ran.
 */
#include "util/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestova {
namespace {

TEST(Result, CarriesValueOrError) {
  Result<int> good = 7;
  // error(...) converts into a failed Result<int> as well as a failed Status.
  Result<int> bad = error("boom");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "boom");

  Status fine;
  Status failed = error("x");
  EXPECT_TRUE(fine.ok());
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "x");
}

// Steps that record that they ran and fail when told to.
struct Steps {
  std::vector<std::string> ran;
  Status step(const std::string& name, bool fails) {
    ran.push_back(name);
    if (fails) return error(name + " failed");
    // Empty braces give an ok Status.
    return {};
  }
  Result<int> number(int n) {
    ran.push_back("number");
    if (n < 0) return error("negative");
    return n;
  }
};

Status three_steps(Steps& s, int failing) {
  KESTOVA_TRY(s.step("a", failing == 0));
  KESTOVA_TRY(s.step("b", failing == 1));
  KESTOVA_TRY(s.step("c", failing == 2));
  return {};
}

Result<int> doubled(Steps& s, int n) {
  KESTOVA_TRY(s.step("check", false));
  KESTOVA_TRY(s.number(n));  // a failed Result<int> passes its text on as well
  return n * 2;
}

TEST(Try, StopsAtTheFirstFailureWithItsText) {
  struct Case {
    int failing;
    std::vector<std::string> ran;
    std::string error;
  };
  // failing -1 matches no step, so all three run and the result is ok with no text.
  for (const Case& c : {Case{0, {"a"}, "a failed"}, Case{1, {"a", "b"}, "b failed"},
                        Case{2, {"a", "b", "c"}, "c failed"}, Case{-1, {"a", "b", "c"}, ""}}) {
    Steps s;
    Status result = three_steps(s, c.failing);
    EXPECT_EQ(s.ran, c.ran) << c.failing;
    EXPECT_EQ(result.ok(), c.error.empty()) << c.failing;
    if (!result) {
      EXPECT_EQ(result.error(), c.error) << c.failing;
    }
  }
}

TEST(Try, ReturnsFromFunctionsThatAnswerAValue) {
  Steps s;
  Result<int> good = doubled(s, 21);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 42);
  // s is reused, so its ran list grows; only the result is checked here.
  Result<int> bad = doubled(s, -1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "negative");
}

// The value form hands the value on, moved (a move-only value works), or
// returns the failure's text before the next step runs.
Result<std::unique_ptr<int>> boxed(Steps& s, int n) {
  KESTOVA_TRY_ASSIGN(const int value, s.number(n));
  // auto box takes the unique_ptr by move; a copy would not compile.
  KESTOVA_TRY_ASSIGN(auto box, Result<std::unique_ptr<int>>(std::make_unique<int>(value)));
  KESTOVA_TRY(s.step("after", false));
  return box;
}

TEST(TryAssign, DeclaresTheValueOrReturnsTheFailure) {
  Steps s;
  auto good = boxed(s, 5);
  ASSERT_TRUE(good);
  EXPECT_EQ(**good, 5);
  // The wrapping Result in the second step records nothing in ran.
  EXPECT_EQ(s.ran, (std::vector<std::string>{"number", "after"}));
  Steps t;
  auto bad = boxed(t, -3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "negative");
  // Only "number" ran: the failure returned before "after".
  EXPECT_EQ(t.ran, std::vector<std::string>{"number"});
}

}  // namespace
}  // namespace kestova
