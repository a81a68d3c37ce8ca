/*
 * Checks the text describe_unexpected gives for each JSON kind. Scalars show their value: numbers
 * as written in the input (1.0 and 1e20 unchanged) and strings quoted with their escapes. Arrays
 * and objects show only their kind. invalid_type and invalid_value put that text into fixed
 * templates with the expected type.
 */
#include "util/json_describe.h"

#include <gtest/gtest.h>

namespace kestova {
namespace {

struct Case {
  const char* json;
  const char* described;
};

class DescribeUnexpected : public ::testing::TestWithParam<Case> {};

TEST_P(DescribeUnexpected, NamesKindAndValue) {
  EXPECT_EQ(describe_unexpected(Json::parse(GetParam().json)), GetParam().described);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DescribeUnexpected,
                         ::testing::Values(Case{"null", "null"}, Case{"true", "boolean `true`"},
                                           Case{"false", "boolean `false`"}, Case{"-1", "integer `-1`"},
                                           Case{"4294967296", "integer `4294967296`"},
                                           Case{"1.5", "floating point `1.5`"}, Case{"1.0", "floating point `1.0`"},
                                           Case{"1e20", "floating point `1e20`"}, Case{R"("0")", R"(string "0")"},
                                           Case{R"("a\"b\\c\n")", R"(string "a\"b\\c\n")"}, Case{"[1]", "sequence"},
                                           Case{"{}", "map"}));

TEST(InvalidTypeAndValue, Templates) {
  // Json("0") is the string "0", not a number, hence the string description.
  EXPECT_EQ(invalid_type(Json("0"), "u32"), R"(invalid type: string "0", expected u32)");
  EXPECT_EQ(invalid_value(Json(-1), "u32"), "invalid value: integer `-1`, expected u32");
}

}  // namespace
}  // namespace kestova
