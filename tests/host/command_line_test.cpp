/*
 * Checks start_links, which keeps those arguments (after the program name) whose scheme matches a
 * configured scheme regardless of case. It decodes them as UTF-8 with replacements, keeps their
 * order, and returns no value when none match. decode_arguments applies the same decoding to every
 * argument, the program name included. The cases cover scheme syntax, letter case, and truncated,
 * never-valid and surrogate-form byte sequences.
 */
#include <gtest/gtest.h>

#include "host/command_line.h"

namespace kestova::host {
namespace {

// Replacement bytes expected once per maximal ill-formed subpart of an argument.
const std::string kFffd = "\xEF\xBF\xBD";

struct Case {
  const char* name;
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> schemes;
  // An empty want means start_links must return no value at all, not an empty list.
  std::vector<std::string> want;  // empty: no start links
};

class StartLinks : public ::testing::TestWithParam<Case> {};

// In not_a_scheme, a path containing a colon, a leading colon, a leading digit, a space or a bare
// word without a colon are all no link. An ill-formed byte inside the scheme also disqualifies the
// argument.
TEST_P(StartLinks, AreTheDecodedArgumentsOfTheAgentsSchemesInOrder) {
  const auto& c = GetParam();
  const auto links = start_links(c.args, c.schemes);
  if (c.want.empty()) {
    EXPECT_FALSE(links.has_value());
  } else {
    ASSERT_TRUE(links.has_value());
    EXPECT_EQ(*links, c.want);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Arguments, StartLinks,
    ::testing::Values(
        Case{"none", {}, {"kestova"}, {}},
        Case{"one", {"kestova://join?t=abc"}, {"kestova"}, {"kestova://join?t=abc"}},
        Case{"link_scheme_case_ignored", {"KESTOVA:join", "KeStOvA://x"}, {"kestova"}, {"KESTOVA:join", "KeStOvA://x"}},
        Case{"configured_scheme_case_ignored", {"kestova://a", "KESTOVA://b"}, {"KESTOVA"}, {"kestova://a", "KESTOVA://b"}},
        Case{"any_of_several_schemes", {"b-x://1", "a+y://2", "c://3"}, {"a+y", "B-X"}, {"b-x://1", "a+y://2"}},
        Case{"others_passed_over_order_kept",
             {"--flag", "https://x.test/?t=1", "kestova://a", "kestova-x://b", "kestova://b", "kestova"},
             {"kestova"},
             {"kestova://a", "kestova://b"}},
        Case{"not_a_scheme", {"/tmp/kestova:1", ":kestova", "1kestova:x", "kes tova:x", "kestova"}, {"kestova"}, {}},
        // Raw bytes decode with one U+FFFD per maximal ill-formed subpart.
        Case{"truncated_three_byte_sequence_is_one_replacement",
             {"kestova://j?t=\xE2\x82X"}, {"kestova"}, {"kestova://j?t=" + kFffd + "X"}},
        Case{"truncated_four_byte_sequence_is_one_replacement",
             {"kestova://j?t=\xF0\x9F\x98" "abc"}, {"kestova"}, {"kestova://j?t=" + kFffd + "abc"}},
        Case{"bytes_that_never_start_a_sequence_each_one_replacement",
             {"kestova://j?t=\xFF\xC0\x80"}, {"kestova"}, {"kestova://j?t=" + kFffd + kFffd + kFffd}},
        Case{"surrogate_form_is_three_replacements",
             {"kestova://j?t=\xED\xA0\x80"}, {"kestova"}, {"kestova://j?t=" + kFffd + kFffd + kFffd}},
        Case{"valid_utf8_kept", {"kestova://j?t=가😀"}, {"kestova"}, {"kestova://j?t=가😀"}},
        Case{"ill_formed_scheme_byte_is_no_scheme", {"kes\xFFtova://j"}, {"kestova"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(DecodeArguments, DecodesEveryArgumentAndKeepsTheirOrder) {
  // The program name and the empty argument pass through unchanged; the truncated sequence before
  // X becomes a single replacement.
  EXPECT_EQ(decode_arguments({"/opt/agent", "\xE2\x82X", "", "ok"}),
            (std::vector<std::string>{"/opt/agent", kFffd + "X", "", "ok"}));
}

}  // namespace
}  // namespace kestova::host
