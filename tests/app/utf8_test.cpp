// Lossy UTF-8 decoding (one U+FFFD per maximal ill-formed subpart) and cuts
// counted in code points.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/utf8_of.h"

namespace kestova {
namespace {

// R is U+FFFD in UTF-8.
const std::string R = "\xEF\xBF\xBD";

struct LossyCase {
  std::string in;
  std::string out;
};

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, Replaces) { EXPECT_EQ(utf8_lossy(GetParam().in), GetParam().out); }

// One R per maximal ill-formed subpart: ED A0 80 is a surrogate, since ED allows only 80..9F after
// it, so each of its three bytes is replaced; E2 82 is a valid prefix that breaks off, so it is
// one R. The NUL case is built with an explicit length, since a plain literal would end at the \0.
INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Lossy,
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

// The decoder's scalar values; every row also checks that utf8_lossy writes
// exactly those characters, so both answers come from the one decoder.
struct DecodeCase {
  const char* name;
  std::string in;
  std::vector<char32_t> scalars;
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

// The second check ties utf8_lossy to utf8_scalar_values: both must agree on every row.
TEST_P(Utf8Decode, GivesOneReplacementPerMaximalSubpart) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(utf8_scalar_values(c.in), c.scalars);
  EXPECT_EQ(utf8_lossy(c.in), utf8_of(c.scalars));
}

// F is U+FFFD as a scalar value.
constexpr char32_t F = 0xFFFD;

// In three_byte_broken_at_third, E1 80 is a valid prefix, so it becomes one F and 41 is kept as
// 'A'; in truncated_then_valid the first E2 82 breaks at the next E2 and becomes one F, then E2 82
// AC decodes to U+20AC. In the last row, F1 80 80, E1 80 and C2 are one F each, while 80 and 80 BF
// are lone continuations, giving one F each for three in all.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Decode,
    ::testing::Values(
        DecodeCase{"empty", "", {}}, DecodeCase{"ascii", "hi", {'h', 'i'}},
        DecodeCase{"two_byte", "h\xC3\xA9", {'h', 0xE9}}, DecodeCase{"three_byte", "\xE2\x82\xAC", {0x20AC}},
        DecodeCase{"four_byte", "\xF0\x9F\x98\x80", {0x1F600}}, DecodeCase{"largest", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        DecodeCase{"replacement_itself", "\xEF\xBF\xBD", {F}}, DecodeCase{"nul", std::string("a\0b", 3), {'a', 0, 'b'}},
        // Ill-formed: each byte that cannot start or continue a sequence is
        // one subpart; a valid prefix that breaks off is one.
        DecodeCase{"overlong_two_byte", "\xC0\x80", {F, F}}, DecodeCase{"overlong_slash", "\xC0\xAF", {F, F}},
        DecodeCase{"c1_lead", "\xC1\xBF", {F, F}}, DecodeCase{"overlong_three_byte", "\xE0\x80\x80", {F, F, F}},
        DecodeCase{"overlong_four_byte", "\xF0\x80\x80", {F, F, F}}, DecodeCase{"surrogate", "\xED\xA0\x80", {F, F, F}},
        DecodeCase{"past_10FFFF", "\xF4\x90\x80\x80", {F, F, F, F}}, DecodeCase{"f5_lead", "\xF5\x80", {F, F}},
        DecodeCase{"ff", "\xFF", {F}},
        DecodeCase{"lone_continuation",
                   "\x80"
                   "a",
                   {F, 'a'}},
        DecodeCase{"broken_then_ascii",
                   "\xC3"
                   "a",
                   {F, 'a'}},
        DecodeCase{"three_byte_broken_at_third", "\xE1\x80\x41", {F, 'A'}},
        DecodeCase{"truncated_at_end", "\xF0\x9F\x98", {F}},
        DecodeCase{"truncated_then_valid", "\xE2\x82\xE2\x82\xAC", {F, 0x20AC}},
        DecodeCase{"unicode_table_3_8",
                   "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                   {'a', F, F, F, 'b', F, 'c', F, F, 'd'}}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit counts code points, not bytes: "한글날" is 9 bytes and a limit of 2 keeps 6; a limit
// above the length keeps everything, and 0 gives "".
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
