/*
 * Checks url_in_scope against the opener scope of the built-in grant. The scheme matches without
 * regard to case, in the URL and in the pattern. The rest must match literally, and the trailing
 * "*" must cover at least one character.
 */
#include <gtest/gtest.h>

#include "host/qt/opener_scope.h"

namespace kestova::host::qt {
namespace {

const std::vector<std::string> kScope = {"mailto:*", "tel:*", "http://*", "https://*"};

struct Case {
  const char* url;
  bool in_scope;
};

class OpenerScope : public ::testing::TestWithParam<Case> {};

TEST_P(OpenerScope, MatchesTheSchemeWithoutCaseAndTheRestExactly) {
  EXPECT_EQ(url_in_scope(GetParam().url, kScope), GetParam().in_scope) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Urls, OpenerScope,
                         ::testing::Values(Case{"https://kestova.example/download", true},
                                           Case{"HTTPS://kestova.example/", true}, Case{"HtTp://x", true},
                                           Case{"MAILTO:someone@example.test", true}, Case{"Tel:+821012345678", true},
                                           Case{"https://", false},  // the "*" covers nothing
                                           Case{"https:x", false}, Case{"HTTPS:/x", false},
                                           Case{"file:///etc/passwd", false}, Case{"FILE:///etc/passwd", false},
                                           Case{"javascript:alert(1)", false}, Case{"kestova://join?t=x", false},
                                           Case{" https://x", false}, Case{"", false}, Case{"httpsx://y", false}));

TEST(OpenerScope, PatternsWithUpperCaseSchemesMatchToo) {
  EXPECT_TRUE(url_in_scope("https://x", {"HTTPS://*"}));
  // An empty pattern list puts every URL out of scope.
  EXPECT_FALSE(url_in_scope("https://x", {}));
}

}  // namespace
}  // namespace kestova::host::qt
