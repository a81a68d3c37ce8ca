// The UTF-16 code units of characters (the characters themselves are
// decoded by util/utf8, tested with it).
#include <gtest/gtest.h>

#include <vector>

#include "input/utf.h"

namespace kestova {
namespace {

TEST(Utf16Units, SplitsOutsideTheBasicPlane) {
  EXPECT_EQ(utf16_units(0x61), (std::vector<std::uint16_t>{0x61}));
  EXPECT_EQ(utf16_units(0xFFFF), (std::vector<std::uint16_t>{0xFFFF}));
  EXPECT_EQ(utf16_units(0x10000), (std::vector<std::uint16_t>{0xD800, 0xDC00}));
  EXPECT_EQ(utf16_units(0x1F600), (std::vector<std::uint16_t>{0xD83D, 0xDE00}));
  EXPECT_EQ(utf16_units(0x10FFFF), (std::vector<std::uint16_t>{0xDBFF, 0xDFFF}));
}

}  // namespace
}  // namespace kestova
