// Lossy UTF-8 decoding (one U+FFFD per maximal ill-formed subpart) and cuts
// counted in code points.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace kestova {
namespace {

const std::string R = "\xEF\xBF\xBD";

struct LossyCase {
  std::string in;
  std::string out;
};

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, Replaces) { EXPECT_EQ(utf8_lossy(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Lossy,
    ::testing::Values(LossyCase{"plain", "plain"}, LossyCase{"한글😀", "한글😀"},
                      LossyCase{"\xFF", R}, LossyCase{"a\x80z", "a" + R + "z"},
                      LossyCase{"\xC0\x80", R + R},                  // overlong lead
                      LossyCase{"\xE0\x80\x80", R + R + R},          // overlong three-byte
                      LossyCase{"\xED\xA0\x80", R + R + R},          // surrogate
                      LossyCase{"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
                      LossyCase{"\xE2\x82", R},                      // truncated at the end
                      LossyCase{"\xE2\x82z", R + "z"},               // truncated, then ASCII
                      LossyCase{"\xF0\x9F\x98", R},                  // truncated four-byte
                      LossyCase{"\xF0\x9F\x98\x80\xF0", "😀" + R},
                      LossyCase{std::string("a\0b", 3), std::string("a\0b", 3)}));

TEST(Utf8Prefix, CountsCodePoints) {
  EXPECT_EQ(utf8_prefix("abc", 2), "ab");
  EXPECT_EQ(utf8_prefix("abc", 3), "abc");
  EXPECT_EQ(utf8_prefix("abc", 9), "abc");
  EXPECT_EQ(utf8_prefix("한글날", 2), "한글");
  EXPECT_EQ(utf8_prefix("😀😀", 1), "😀");
  EXPECT_EQ(utf8_prefix("x", 0), "");
  EXPECT_EQ(utf8_prefix("", 5), "");
}

}  // namespace
}  // namespace kestova
