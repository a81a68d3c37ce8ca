// The monitor name of an EDID block.
#include "platform/x11/edid.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestova::platform::x11 {
namespace {

// A base block with the given 13 text bytes in the descriptor at `at`.
std::vector<std::uint8_t> edid_with(std::size_t at, std::uint8_t tag, std::vector<std::uint8_t> text) {
  std::vector<std::uint8_t> e(128, 0x11);
  const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(std::begin(header), std::end(header), e.begin());
  for (std::size_t d : {54u, 72u, 90u, 108u}) {  // other descriptors: detailed timings
    e[d] = 0x3A;
    e[d + 1] = 0x01;
  }
  e[at] = e[at + 1] = e[at + 2] = 0;
  e[at + 3] = tag;
  e[at + 4] = 0;
  text.resize(13, 0x20);
  std::copy(text.begin(), text.end(), e.begin() + static_cast<std::ptrdiff_t>(at + 5));
  return e;
}

std::vector<std::uint8_t> ascii(const std::string& s) { return {s.begin(), s.end()}; }

struct EdidCase {
  const char* name;
  std::vector<std::uint8_t> edid;
  std::optional<std::string> expected;
};

class EdidName : public ::testing::TestWithParam<EdidCase> {};

TEST_P(EdidName, ReadsTheMonitorNameDescriptor) { EXPECT_EQ(edid_monitor_name(GetParam().edid), GetParam().expected); }

std::vector<std::uint8_t> truncated() {
  auto e = edid_with(72, 0xFC, ascii("DELL U2720Q\n"));
  e.resize(100);
  return e;
}

std::vector<std::uint8_t> bad_header() {
  auto e = edid_with(72, 0xFC, ascii("DELL U2720Q\n"));
  e[1] = 0x00;
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdidName,
    ::testing::Values(EdidCase{"line_feed_ends_the_name", edid_with(72, 0xFC, ascii("DELL U2720Q\n")), "DELL U2720Q"},
                      EdidCase{"thirteen_characters", edid_with(108, 0xFC, ascii("ABCDEFGHIJKLM")), "ABCDEFGHIJKLM"},
                      EdidCase{"trailing_blanks_cut", edid_with(54, 0xFC, ascii("LG TV   ")), "LG TV"},
                      EdidCase{"empty_name", edid_with(90, 0xFC, ascii("\n")), ""},
                      EdidCase{"other_byte_replaced", edid_with(72, 0xFC, {'A', 0xE9, 'B', 0x0A}),
                               "A\xEF\xBF\xBD"
                               "B"},
                      EdidCase{"serial_number_is_not_a_name", edid_with(72, 0xFF, ascii("12345\n")), std::nullopt},
                      EdidCase{"block_too_short", truncated(), std::nullopt},
                      EdidCase{"wrong_header", bad_header(), std::nullopt}, EdidCase{"empty", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestova::platform::x11
