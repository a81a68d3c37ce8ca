#include <gtest/gtest.h>

#include "host/qt/start_links.h"

namespace kestova::host::qt {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> argv;
  std::vector<std::string> want;
};

class StartLinks : public ::testing::TestWithParam<Case> {};

TEST_P(StartLinks, AreTheArgumentsOfTheAgentsSchemeInOrder) {
  EXPECT_EQ(start_links(GetParam().argv, {"kestova"}), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, StartLinks,
    ::testing::Values(
        Case{"none", {"/opt/agent"}, {}},
        Case{"program_never_counts", {"kestova://x?t=1"}, {}},
        Case{"one", {"agent", "kestova://join?t=abc"}, {"kestova://join?t=abc"}},
        Case{"scheme_case_ignored", {"agent", "KESTOVA:join"}, {"KESTOVA:join"}},
        Case{"others_passed_over_order_kept",
             {"agent", "--flag", "https://x.test/?t=1", "kestova://a", "kestova-x://b", "kestova://b", "kestova"},
             {"kestova://a", "kestova://b"}},
        Case{"not_a_scheme", {"agent", "/tmp/kestova:1", ":kestova", "1kestova:x"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestova::host::qt
