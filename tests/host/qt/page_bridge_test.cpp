#include <gtest/gtest.h>

#include <stdexcept>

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

INSTANTIATE_TEST_SUITE_P(Texts, Fragments,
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

// A bridge whose handlers record what reached them and whose deliveries are
// collected as whole messages.
struct RecordingBridge {
  struct Call {
    std::uint64_t id;
    std::string command;
    Json args;
  };
  std::vector<Call> calls;
  std::vector<std::uint32_t> channels;
  std::vector<Json> delivered;
  std::function<void()> during_call;
  QString partial;
  PageBridge bridge{"main", "token",
                    [this](PageBridge&, std::uint64_t id, const std::string& command, const Json& args) {
                      calls.push_back({id, command, args});
                      if (during_call) during_call();
                    },
                    [this](std::uint32_t id) { channels.push_back(id); }};
  RecordingBridge() {
    QObject::connect(&bridge, &PageBridge::deliver, [this](const QString& text, bool end) {
      partial += text;
      if (!end) return;
      delivered.push_back(Json::parse(partial.toStdString()));
      partial.clear();
    });
  }
};

TEST(PageBridgeCall, ALoneSurrogateReachesTheCommandAsReplacementCharacter) {
  RecordingBridge r;
  r.bridge.call(QStringLiteral(R"({"id":4,"cmd":"show_chat_toast","args":{"text":"hi\ud83d"}})"));
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].id, 4u);
  EXPECT_EQ(r.calls[0].args, (Json{{"text", "hi\xEF\xBF\xBD"}}));
}

TEST(PageBridgeCall, ALongRequestInPiecesReachesTheCommandWholeOnce) {
  RecordingBridge r;
  const std::string text(700000, 'x');
  const QString request =
      QString::fromStdString(R"({"id":7,"cmd":"plugin:event|emit_to","args":{"text":")" + text + R"("}})");
  const auto parts = PageBridge::fragments(request);
  ASSERT_GT(parts.size(), 1u);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) r.bridge.call_part(parts[i]);
  EXPECT_TRUE(r.calls.empty()) << "nothing runs before the last piece";
  r.bridge.call(parts.back());
  r.bridge.call(QStringLiteral(R"({"id":8,"cmd":"next"})"));
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0].id, 7u);
  EXPECT_EQ(r.calls[0].args, (Json{{"text", text}}));
  EXPECT_EQ(r.calls[1].id, 8u) << "the pieces were used up by the call they belong to";
}

TEST(PageBridgeCall, AnUnreadableRequestIsAnsweredByItsId) {
  RecordingBridge r;
  r.bridge.call(QStringLiteral(R"({"id":9,"cmd":"x","args":{)"));
  r.bridge.call(QStringLiteral("no id at all"));
  EXPECT_TRUE(r.calls.empty());
  ASSERT_EQ(r.delivered.size(), 1u) << "only the call with a readable id can be answered";
  EXPECT_EQ(r.delivered[0]["t"], "answer");
  EXPECT_EQ(r.delivered[0]["id"], 9);
  EXPECT_EQ(r.delivered[0]["ok"], false);
  EXPECT_TRUE(r.delivered[0]["value"].get<std::string>().starts_with("invalid bridge request: "));
}

TEST(PageBridgeCall, ChannelNoticesGoToTheirHandlerUnanswered) {
  RecordingBridge r;
  r.bridge.call(QStringLiteral(R"({"channel_created":3})"));
  EXPECT_EQ(r.channels, (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(r.delivered.empty());
}

TEST(PageBridgeCall, WhatAHandlerThrowsStaysInTheBridgeAndTheCallIsAnswered) {
  for (const auto& thrower :
       std::vector<std::function<void()>>{[] { throw std::runtime_error("boom"); }, [] { throw 42; }}) {
    RecordingBridge r;
    r.during_call = thrower;
    testing::internal::CaptureStderr();
    r.bridge.call(QStringLiteral(R"({"id":5,"cmd":"x"})"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.starts_with("page bridge: ")) << err;
    ASSERT_EQ(r.delivered.size(), 1u);
    EXPECT_EQ(r.delivered[0]["id"], 5);
    EXPECT_EQ(r.delivered[0]["ok"], false);
  }
}

}  // namespace
}  // namespace kestova::host::qt
