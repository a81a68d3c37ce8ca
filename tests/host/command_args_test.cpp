// The typed argument readers both command tables use: what a required and
// an optional string read from each kind of argument value.
#include "host/command_args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestova::host {
namespace {

const char* const kBytes = "command c expected a value for key k but the IPC call used a bytes payload";

struct StringCase {
  const char* name;
  std::optional<Json> args;  // none: a raw-bytes payload
  // What each reader gives: the string read, "" for none (optional only),
  // or the cause after "invalid args `k` for command `c`: ".
  bool required_ok;
  const char* required;
  bool optional_ok;
  const char* optional;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class StringReaders : public ::testing::TestWithParam<StringCase> {};

std::string got(const Result<const std::string*>& r) {
  if (!r) return r.error();
  return *r ? **r : std::string();
}

TEST_P(StringReaders, ReadTheValueOrRefuseItByName) {
  const StringCase& c = GetParam();
  const CommandArgs args("c", c.args ? &*c.args : nullptr);
  const std::string prefix = "invalid args `k` for command `c`: ";
  const auto required = args.string("k");
  const auto optional = args.optional_string("k");
  EXPECT_EQ(required.ok(), c.required_ok);
  EXPECT_EQ(got(required), (c.required_ok ? "" : prefix) + c.required);
  EXPECT_EQ(optional.ok(), c.optional_ok);
  EXPECT_EQ(got(optional), (c.optional_ok ? "" : prefix) + c.optional);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Values, StringReaders,
    ::testing::Values(
        StringCase{"string", Json{{"k", "x"}}, true, "x", true, "x"},
        StringCase{"empty_string", Json{{"k", ""}}, true, "", true, ""},
        StringCase{"missing", Json{{"other", "x"}}, false, "command c missing required key k", true, ""},
        StringCase{"null", Json{{"k", nullptr}}, false, "invalid type: null, expected a string", true, ""},
        StringCase{"not_an_object", Json::array({"k"}), false, "command c missing required key k", true, ""},
        StringCase{"number", Json{{"k", 5}}, false, "invalid type: integer `5`, expected a string",
                   false, "invalid type: integer `5`, expected a string"},
        StringCase{"boolean", Json{{"k", true}}, false, "invalid type: boolean `true`, expected a string",
                   false, "invalid type: boolean `true`, expected a string"},
        StringCase{"object", Json{{"k", Json::object()}}, false, "invalid type: map, expected a string",
                   false, "invalid type: map, expected a string"},
        StringCase{"bytes_payload", std::nullopt, false, kBytes, false, kBytes}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace kestova::host
