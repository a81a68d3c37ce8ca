// Characters of UTF-8 texts and their UTF-16 code units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/utf.h"

namespace kestova {
namespace {

struct Scalars {
  const char* name;
  std::string utf8;
  std::vector<char32_t> expected;
};

class ScalarValues : public testing::TestWithParam<Scalars> {};

TEST_P(ScalarValues, DecodesEachCharacter) { EXPECT_EQ(scalar_values(GetParam().utf8), GetParam().expected); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, ScalarValues,
    testing::Values(Scalars{"Empty", "", {}}, Scalars{"Ascii", "hi", {'h', 'i'}},
                    Scalars{"TwoByte", "h\xc3\xa9", {'h', 0xE9}}, Scalars{"ThreeByte", "\xe2\x82\xac", {0x20AC}},
                    Scalars{"FourByte", "\xf0\x9f\x98\x80", {0x1F600}},
                    Scalars{"Truncated", "\xf0\x9f\x98", {0xFFFD}},
                    Scalars{"LoneContinuation", "\x80" "a", {0xFFFD, 'a'}},
                    Scalars{"Overlong", "\xc0\xaf", {0xFFFD}},
                    Scalars{"Surrogate", "\xed\xa0\x80", {0xFFFD}},
                    Scalars{"BrokenThenAscii", "\xc3" "a", {0xFFFD, 'a'}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Utf16Units, SplitsOutsideTheBasicPlane) {
  EXPECT_EQ(utf16_units(0x61), (std::vector<std::uint16_t>{0x61}));
  EXPECT_EQ(utf16_units(0xFFFF), (std::vector<std::uint16_t>{0xFFFF}));
  EXPECT_EQ(utf16_units(0x10000), (std::vector<std::uint16_t>{0xD800, 0xDC00}));
  EXPECT_EQ(utf16_units(0x1F600), (std::vector<std::uint16_t>{0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_units(0x10FFFF), (std::vector<std::uint16_t>{0xDBFF, 0xDFFF}));
}

}  // namespace
}  // namespace kestova
