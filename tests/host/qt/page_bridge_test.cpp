#include <gtest/gtest.h>

#include "host/qt/page_bridge.h"

namespace kestova::host::qt {
namespace {

struct FragmentCase {
  const char* name;
  QString text;
  int max;
};

class Fragments : public ::testing::TestWithParam<FragmentCase> {};

TEST_P(Fragments, JoinBackToTheTextWithinTheLimitAndKeepSurrogatePairsWhole) {
  const auto& c = GetParam();
  const auto parts = PageBridge::fragments(c.text, c.max);
  ASSERT_FALSE(parts.empty());
  QString joined;
  for (const auto& p : parts) {
    EXPECT_LE(p.size(), c.max);
    EXPECT_FALSE(!p.isEmpty() && p.back().isHighSurrogate() && &p != &parts.back()) << "pair cut";
    if (!p.isEmpty()) {
      EXPECT_FALSE(p.front().isLowSurrogate()) << "pair cut";
    }
    joined += p;
  }
  EXPECT_EQ(joined, c.text);
}

QString emoji_run(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QString::fromUtf8("😀");
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Fragments,
    ::testing::Values(FragmentCase{"empty", QString(), 4}, FragmentCase{"short", "abc", 4},
                      FragmentCase{"exact", "abcd", 4}, FragmentCase{"long", QString(100, 'x'), 7},
                      FragmentCase{"pairs_across_boundaries", "a" + emoji_run(20), 4},
                      FragmentCase{"default_limit_packet", QString(131072, 'A'), kMaxFragment}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Fragments, ABase64PacketTravelsInPiecesFarBelowTheSlowStringLength) {
  const auto parts = PageBridge::fragments(QString(131072, 'A'));
  EXPECT_EQ(parts.size(), 8u);
  for (const auto& p : parts) EXPECT_LT(p.size() * 6 + 64, 131056);
}

}  // namespace
}  // namespace kestova::host::qt
