#include <gtest/gtest.h>

#include <cmath>
#include <map>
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
  std::vector<std::pair<std::string, std::uint32_t>> channels;
  std::vector<Json> delivered;
  std::function<void()> during_call;
  QString partial;
  PageBridge bridge{"main", "token",
                    [this](PageBridge&, std::uint64_t id, const std::string& command, const Json& args) {
                      calls.push_back({id, command, args});
                      if (during_call) during_call();
                    },
                    [this](std::uint32_t id) { channels.emplace_back("created", id); }};
  RecordingBridge() {
    bridge.on_channel_closed([this](std::uint32_t id) { channels.emplace_back("closed", id); });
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
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) r.bridge.call_part(7, parts[i], false);
  EXPECT_TRUE(r.calls.empty()) << "nothing runs before the last piece";
  r.bridge.call_part(7, parts.back(), true);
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
  r.bridge.call(QStringLiteral(R"({"channel_closed":3})"));
  EXPECT_EQ(r.channels, (std::vector<std::pair<std::string, std::uint32_t>>{{"created", 3}, {"closed", 3}}));
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(r.delivered.empty());
}

// The answers the page received, by call id: [ok, value].
std::map<std::uint64_t, std::vector<Json>> answers(const RecordingBridge& r) {
  std::map<std::uint64_t, std::vector<Json>> out;
  for (const auto& m : r.delivered) {
    if (m["t"] == "answer") out[m["id"].get<std::uint64_t>()].push_back(Json::array({m["ok"], m["value"]}));
  }
  return out;
}

// Pieces of one call, then a whole call of another id, then pieces of two
// calls interleaved: each call runs whole, once, under its own id.
TEST(PageBridgeCall, PiecesOfSeveralCallsAndWholeCallsMeanwhileEachRunOnce) {
  RecordingBridge r;
  r.bridge.call_part(1, QStringLiteral(R"({"id":1,"cmd":"a","args":{"t":")"), false);
  r.bridge.call(QStringLiteral(R"({"id":2,"cmd":"b"})"));
  r.bridge.call_part(3, QStringLiteral(R"({"id":3,"cmd":)"), false);
  r.bridge.call_part(1, QStringLiteral(R"(one"}})"), true);
  r.bridge.call_part(4, QStringLiteral(R"({"id":4,)"), false);
  r.bridge.call_part(3, QStringLiteral(R"("c"})"), true);
  r.bridge.call_part(4, QStringLiteral(R"("cmd":"d"})"), true);
  std::vector<std::pair<std::uint64_t, std::string>> ran;
  for (const auto& c : r.calls) ran.emplace_back(c.id, c.command);
  EXPECT_EQ(ran, (std::vector<std::pair<std::uint64_t, std::string>>{{2, "b"}, {1, "a"}, {3, "c"}, {4, "d"}}));
  EXPECT_EQ(r.calls[1].args, (Json{{"t", "one"}}));
  EXPECT_TRUE(r.delivered.empty()) << "nothing was refused";
}

TEST(PageBridgeCall, PiecesThatHoldAnotherCallAreAnsweredByTheCallTheyName) {
  RecordingBridge r;
  r.bridge.call_part(5, QStringLiteral(R"({"id":6,)"), false);
  r.bridge.call_part(5, QStringLiteral(R"("cmd":"x"})"), true);
  r.bridge.call_part(7, QStringLiteral(R"({"id":7,"cmd":)"), true);
  EXPECT_TRUE(r.calls.empty());
  const auto got = answers(r);
  ASSERT_EQ(got.size(), 2u);
  for (const std::uint64_t id : {5u, 7u}) {
    ASSERT_EQ(got.at(id).size(), 1u);
    EXPECT_EQ(got.at(id)[0][0], false);
    EXPECT_TRUE(got.at(id)[0][1].get<std::string>().starts_with("invalid bridge request: "));
  }
}

// 100 pieces of 1 Mi units and no last piece: the call is refused by its id
// once the page's unfinished pieces pass the bound, the pieces are dropped
// (the later ones too), and the bridge serves the next call.
TEST(PageBridgeCall, PiecesPastTheBoundAreRefusedByTheirCallAndDropped) {
  RecordingBridge r;
  const QString piece(1 << 20, QChar('x'));
  for (int i = 0; i < 100; ++i) r.bridge.call_part(9, piece, false);
  r.bridge.call(QStringLiteral(R"({"id":10,"cmd":"next"})"));
  r.bridge.call_part(9, QStringLiteral("}"), true);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].id, 10u);
  const auto got = answers(r);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got.at(9).size(), 1u) << "refused once";
  EXPECT_EQ(got.at(9)[0][0], false);
  EXPECT_EQ(got.at(9)[0][1], "invalid bridge request: the requests in pieces are longer than 8388608 bytes");
}

TEST(PageBridgeCall, APieceThatNamesNoCallIsDropped) {
  RecordingBridge r;
  for (const double id : {-1.0, 1.5, 1e300, std::nan("")}) {
    r.bridge.call_part(id, QStringLiteral(R"({"id":1,"cmd":"x"})"), true);
  }
  EXPECT_TRUE(r.calls.empty());
  EXPECT_TRUE(r.delivered.empty());
}

TEST(PageBridgeCall, ALoadAfreshDropsPiecesThatNeverCompleted) {
  RecordingBridge r;
  r.bridge.call_part(1, QStringLiteral(R"({"id":1,"cmd":"old",)"), false);
  r.bridge.reset();
  r.bridge.call_part(1, QStringLiteral(R"({"id":1,"cmd":"new"})"), true);
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].command, "new");
}

// A raw (unescaped) surrogate that is not half of a pair, at the end of a
// piece or of a whole call, reads as U+FFFD; a pair within a piece stays.
TEST(PageBridgeCall, ARawLoneSurrogateReadsAsReplacementCharacter) {
  RecordingBridge r;
  const QChar high(char16_t(0xD83D)), low(char16_t(0xDE00));
  r.bridge.call_part(1, QStringLiteral(R"({"id":1,"cmd":"a","args":{"t":"x)") + high, false);
  r.bridge.call_part(1, QStringLiteral(R"("}})"), true);
  r.bridge.call(QStringLiteral(R"({"id":2,"cmd":"b)") + low + QStringLiteral(R"(","args":{"t":")") + high + low +
                QStringLiteral(R"("}})"));
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0].args, (Json{{"t", "x\xEF\xBF\xBD"}}));
  EXPECT_EQ(r.calls[1].command, "b\xEF\xBF\xBD");
  EXPECT_EQ(r.calls[1].args, (Json{{"t", "\xF0\x9F\x98\x80"}}));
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
