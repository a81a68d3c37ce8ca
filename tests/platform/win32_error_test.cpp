// The system's description of Windows errors, and the text conversions.
#include "platform/win32/win32_error.h"

#include <gtest/gtest.h>

namespace kestova::platform::win32 {
namespace {

// suffix is the expected tail of the text when the system has a message, and the whole text when
// it has none.
struct DescribeCase {
  const char* name;
  std::uint32_t code;
  const char* suffix;
  bool has_message;
};

class DescribeError : public ::testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeError, MessageThenCodeOrTheCodeAlone) {
  const DescribeCase& c = GetParam();
  const std::string text = describe_error(c.code);
  if (c.has_message) {
    // At least one character must come before the suffix, so a message is present.
    ASSERT_GT(text.size(), std::string(c.suffix).size() + 1) << text;
    EXPECT_EQ(text.substr(text.size() - std::string(c.suffix).size()), c.suffix) << text;
    EXPECT_EQ(text.find_first_not_of(" \r\n"), 0u) << text;  // a message comes first
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;   // one line
  } else {
    EXPECT_EQ(text, c.suffix);
  }
}

// Code 5 is ERROR_ACCESS_DENIED and 0x80004001 is E_NOTIMPL, both with system messages. 0x2FFFFFFF
// has no message, so only the uppercase hex code comes back, without parentheses.
INSTANTIATE_TEST_SUITE_P(Cases, DescribeError,
                         ::testing::Values(DescribeCase{"access_denied", 5, " (0x5)", true},
                                           DescribeCase{"not_implemented", 0x80004001u, " (0x80004001)", true},
                                           DescribeCase{"unknown", 0x2FFFFFFFu, "0x2FFFFFFF", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextConversion, RoundTripsThroughUtf16) {
  // The empty string, a backslashed device path, Hangul and a four-byte UTF-8 sequence (a
  // surrogate pair in UTF-16) must each survive the trip unchanged.
  for (const std::string s : {"", "\\\\.\\DISPLAY1", "모니터를 찾을 수 없습니다.", "LG ULTRAGEAR \xF0\x9F\x96\xA5"}) {
    const std::wstring wide = to_wide(s);
    EXPECT_EQ(to_utf8(wide.c_str(), wide.size()), s);
  }
  // Three UTF-8 bytes of one character inside the BMP become a single wchar_t.
  EXPECT_EQ(to_wide("\xEB\xAA\xA8").size(), 1u);  // one UTF-16 unit for 모
  EXPECT_EQ(to_utf8(L"abc"), "abc");
}

}  // namespace
}  // namespace kestova::platform::win32
