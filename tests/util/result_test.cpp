#include "util/result.h"

#include <gtest/gtest.h>

namespace kestova {
namespace {

TEST(Result, CarriesValueOrError) {
  Result<int> good = 7;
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

}  // namespace
}  // namespace kestova
