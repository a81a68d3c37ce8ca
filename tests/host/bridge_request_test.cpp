/*
 * Checks how the host turns page bridge text into a BridgeRequest: a BridgeCall, a ChannelCreated
 * or ChannelClosed notice, or an UnreadableRequest. An UnreadableRequest carries the top-level
 * call id whenever that id was read before the text broke. Parameter tables cover well-formed
 * calls, including lone UTF-16 surrogate escapes and ill-formed UTF-8 that must come out as
 * replacements, and texts that must be refused with an error starting "invalid bridge request: ".
 * The RequestPieces tests feed pieces keyed by call id with a last flag. They check when the
 * joined text comes out Whole, stays Waiting or is Refused under kMaxPendingRequestBytes and
 * kMaxPendingRequests.
 */
#include <gtest/gtest.h>

#include "host/bridge_request.h"

namespace kestova::host {
namespace {

// Bytes the reader puts in place of each lone surrogate escape or ill-formed UTF-8 run; the
// expected strings below are built by concatenating it.
const std::string kFffd = "\xEF\xBF\xBD";
// A correctly paired surrogate escape must decode to exactly these four bytes, as
// a_pair_stays_a_pair checks.
const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, "\ud83d\ude00"

// One row for ReadsCalls: name labels the generated test, text is the raw request, and id, command
// and args are what the resulting BridgeCall must hold.
struct CallCase {
  const char* name;
  std::string text;
  std::uint64_t id;
  std::string command;
  Json args;
};

class ReadsCalls : public ::testing::TestWithParam<CallCase> {};

TEST_P(ReadsCalls, AsThePageMeantThem) {
  const auto& c = GetParam();
  const BridgeRequest got = read_bridge_request(c.text);
  const auto* call = std::get_if<BridgeCall>(&got);
  // On failure the message shows the reader's own error, or says that a channel notice came back,
  // so the wrong variant is visible at once.
  ASSERT_NE(call, nullptr) << (std::holds_alternative<UnreadableRequest>(got) ? std::get<UnreadableRequest>(got).error
                                                                              : std::string("a channel notice"));
  EXPECT_EQ(call->id, c.id);
  EXPECT_EQ(call->command, c.command);
  // Json is compared whole, so a text without args must yield an empty object, not null or a
  // missing value.
  EXPECT_EQ(call->args, c.args);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadsCalls,
    ::testing::Values(
        CallCase{"plain", R"({"id":1,"cmd":"get_monitors","args":{}})", 1, "get_monitors", Json::object()},
        CallCase{"args_default_to_an_empty_object", R"({"id":2,"cmd":"stop_stream"})", 2, "stop_stream",
                 Json::object()},
        CallCase{"args_that_are_no_object_stay_as_sent", R"({"id":3,"cmd":"x","args":[1]})", 3, "x", Json::array({1})},
        CallCase{"extra_keys_are_ignored", R"({"id":4,"cmd":"x","args":{},"more":true})", 4, "x", Json::object()},
        CallCase{"largest_id", R"({"id":18446744073709551615,"cmd":"x"})", 18446744073709551615u, "x", Json::object()},
        // The page's chat cut at 500 UTF-16 units leaves the first half of
        // an emoji; JSON.stringify writes it as a lone escape.
        CallCase{"lone_high_surrogate_at_the_end_of_a_string_argument",
                 R"({"id":5,"cmd":"show_chat_toast","args":{"text":"abc\ud83d"}})", 5, "show_chat_toast",
                 Json{{"text", "abc" + kFffd}}},
        CallCase{"lone_low_surrogate", R"({"id":6,"cmd":"x","args":{"text":"\uDE00z"}})", 6, "x",
                 Json{{"text", kFffd + "z"}}},
        CallCase{"high_surrogate_before_a_non_surrogate_escape", R"({"id":7,"cmd":"x","args":{"t":"\ud83d\u0041"}})", 7,
                 "x", Json{{"t", kFffd + "A"}}},
        CallCase{"two_high_surrogates_then_a_low_one", R"({"id":8,"cmd":"x","args":{"t":"\ud83d\ud83d\ude00"}})", 8,
                 "x", Json{{"t", kFffd + kGrin}}},
        CallCase{"a_pair_stays_a_pair", R"({"id":9,"cmd":"x","args":{"t":"\ud83d\ude00"}})", 9, "x",
                 Json{{"t", kGrin}}},
        CallCase{"in_an_ignored_key", R"({"id":10,"cmd":"x","args":{"\udc00":1}})", 10, "x", Json{{kFffd, 1}}},
        CallCase{"in_the_command_name", R"({"id":11,"cmd":"show\ud800","args":{}})", 11, "show" + kFffd,
                 Json::object()},
        CallCase{"an_escaped_backslash_before_u_is_no_escape", R"({"id":12,"cmd":"x","args":{"t":"\\ud83d"}})", 12, "x",
                 Json{{"t", "\\ud83d"}}},
        CallCase{"an_escaped_quote_keeps_the_string_open", R"({"id":13,"cmd":"x","args":{"t":"\"\ud83d"}})", 13, "x",
                 Json{{"t", "\"" + kFffd}}},
        CallCase{"ill_formed_utf8_reads_as_replacements", "{\"id\":14,\"cmd\":\"x\",\"args\":{\"t\":\"a\xE2\x82X\"}}",
                 14, "x", Json{{"t", "a" + kFffd + "X"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// id is the call id the refusal must carry, or nullopt when no top-level unsigned integer id could
// be read.
struct FailCase {
  const char* name;
  std::string text;
  std::optional<std::uint64_t> id;
};

class AnswersWhatItCannotRead : public ::testing::TestWithParam<FailCase> {};

TEST_P(AnswersWhatItCannotRead, WithTheCallIdWhenItCanBeRead) {
  const auto& c = GetParam();
  const BridgeRequest got = read_bridge_request(c.text);
  const auto* bad = std::get_if<UnreadableRequest>(&got);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->id, c.id);
  // The error must carry the fixed prefix and something after it, so a bare prefix with no cause
  // fails the next check.
  EXPECT_TRUE(bad->error.starts_with("invalid bridge request: ")) << bad->error;
  EXPECT_GT(bad->error.size(), std::string("invalid bridge request: ").size());
}

// Broken texts still give back an id read before the break: cut_after_the_id yields 21 and
// broken_escape_after_the_id yields 22. An "id" nested inside args is never taken, so
// only_a_nested_id yields none and nested_id_is_not_the_call_id yields 23. Channel ids must lie in
// 1..4294967295, so 0, 4294967296 and the string "1" are refused with no id.
INSTANTIATE_TEST_SUITE_P(
    Texts, AnswersWhatItCannotRead,
    ::testing::Values(FailCase{"empty", "", std::nullopt}, FailCase{"not_json", "hello", std::nullopt},
                      FailCase{"not_an_object", "[1,2]", std::nullopt},
                      FailCase{"cut_after_the_id", R"({"id":21,"cmd":"x","args":{"t":)", 21},
                      FailCase{"broken_escape_after_the_id", R"({"id":22,"cmd":"x\q"})", 22},
                      FailCase{"nested_id_is_not_the_call_id", R"({"args":{"id":5},"id":23,)", 23},
                      FailCase{"only_a_nested_id", R"({"args":{"id":5},)", std::nullopt},
                      FailCase{"id_is_not_an_unsigned_integer", R"({"id":-1,"cmd":"x"})", std::nullopt},
                      FailCase{"fractional_id", R"({"id":1.5,"cmd":"x"})", std::nullopt},
                      FailCase{"no_command_name", R"({"id":24,"args":{}})", 24},
                      FailCase{"command_name_not_a_string", R"({"id":25,"cmd":7})", 25},
                      FailCase{"channel_id_zero", R"({"channel_created":0})", std::nullopt},
                      FailCase{"channel_id_too_large", R"({"channel_created":4294967296})", std::nullopt},
                      FailCase{"channel_id_a_string", R"({"channel_created":"1"})", std::nullopt},
                      FailCase{"closed_channel_id_zero", R"({"channel_closed":0})", std::nullopt},
                      FailCase{"closed_channel_id_too_large", R"({"channel_closed":4294967296})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends of the accepted channel range, 1 and 4294967295 (the top of std::uint32_t), must read
// as ChannelCreated with that exact id.
TEST(ReadBridgeRequest, ReadsTheNoticeOfANewChannel) {
  for (const auto& [text, id] : std::vector<std::pair<std::string, std::uint32_t>>{
           {R"({"channel_created":1})", 1u}, {R"({"channel_created":4294967295})", 4294967295u}}) {
    const BridgeRequest got = read_bridge_request(text);
    ASSERT_TRUE(std::holds_alternative<ChannelCreated>(got)) << text;
    EXPECT_EQ(std::get<ChannelCreated>(got).channel, id);
  }
}

TEST(ReadBridgeRequest, ReadsTheNoticeOfAClosedChannel) {
  const BridgeRequest got = read_bridge_request(R"({"channel_closed":4294967295})");
  ASSERT_TRUE(std::holds_alternative<ChannelClosed>(got));
  EXPECT_EQ(std::get<ChannelClosed>(got).channel, 4294967295u);
}

// When an id and cmd are present the text is read as a call; a channel_created key beside them
// does not turn it into a notice.
TEST(ReadBridgeRequest, ACallWithAnIdIsACallEvenBesideAChannelKey) {
  const BridgeRequest got = read_bridge_request(R"({"id":3,"cmd":"x","channel_created":1})");
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(got));
}

TEST(ReadBridgeRequest, DeepNestingIsReadOrRefusedWithoutCrashing) {
  // 100000 nested brackets: the balanced form must read as a call. The unclosed form must fail
  // with id 32, read before the nesting, rather than crash the reader.
  const std::string deep =
      R"({"id":31,"cmd":"x","args":{"a":)" + std::string(100000, '[') + std::string(100000, ']') + "}}";
  EXPECT_TRUE(std::holds_alternative<BridgeCall>(read_bridge_request(deep)));
  const std::string open = R"({"id":32,"cmd":"x","args":)" + std::string(100000, '[');
  const BridgeRequest cut = read_bridge_request(open);
  ASSERT_TRUE(std::holds_alternative<UnreadableRequest>(cut));
  EXPECT_EQ(std::get<UnreadableRequest>(cut).id, 32u);
}

// read_pieced_request is given the id the pieces were sent under. A text naming another id (8), a
// channel notice, a text with no leading id and a cut text all come back unreadable with id 7, so
// the refusal answers the call that the pieces named.
TEST(ReadPiecedRequest, IsTheCallThePiecesNameOrAFailureAnsweredByThatCall) {
  const auto call = read_pieced_request(7, R"({"id":7,"cmd":"x"})");
  ASSERT_TRUE(std::holds_alternative<BridgeCall>(call));
  EXPECT_EQ(std::get<BridgeCall>(call).id, 7u);
  for (const std::string text :
       {R"({"id":8,"cmd":"x"})", R"({"channel_created":1})", R"(,"cmd":"x"})", R"({"id":9,"cmd":)"}) {
    const auto got = read_pieced_request(7, text);
    const auto* bad = std::get_if<UnreadableRequest>(&got);
    ASSERT_NE(bad, nullptr) << text;
    EXPECT_EQ(bad->id, 7u) << text;
    EXPECT_TRUE(bad->error.starts_with("invalid bridge request: ")) << bad->error;
  }
}

using Kind = RequestPieces::Step::Kind;

// Pieces are kept per call id. Calls 7 and 8 interleave, and each is joined in arrival order on
// its last piece, while 9 arrives in one piece and is returned as sent. With every call finished,
// pending_bytes is back to 0.
TEST(RequestPieces, InterleavedCallsJoinEachWhileAWholeCallPassesUntouched) {
  RequestPieces pieces;
  EXPECT_EQ(pieces.add(7, R"({"id":7,)", false).kind, Kind::Waiting);
  EXPECT_EQ(pieces.add(8, R"({"id":8,)", false).kind, Kind::Waiting);
  const auto alone = pieces.add(9, R"({"id":9,"cmd":"c"})", true);
  EXPECT_EQ(alone.kind, Kind::Whole);
  EXPECT_EQ(alone.text, R"({"id":9,"cmd":"c"})");
  EXPECT_EQ(pieces.add(7, R"("cmd":)", false).kind, Kind::Waiting);
  const auto eight = pieces.add(8, R"("cmd":"b"})", true);
  const auto seven = pieces.add(7, R"("a"})", true);
  EXPECT_EQ(eight.kind, Kind::Whole);
  EXPECT_EQ(eight.text, R"({"id":8,"cmd":"b"})");
  EXPECT_EQ(seven.kind, Kind::Whole);
  EXPECT_EQ(seven.text, R"({"id":7,"cmd":"a"})");
  EXPECT_EQ(pieces.pending_bytes(), 0u);
}

// 100 pieces of 1 MiB and no last one: the call is refused once, when its
// pieces pass the bound; what it had is dropped, and so are its later pieces.
TEST(RequestPieces, ACallPastTheBoundIsRefusedOnceAndItsPiecesDropped) {
  RequestPieces pieces;
  const std::string mib(std::size_t{1} << 20, 'x');
  std::vector<std::size_t> refused_at;
  for (std::size_t i = 0; i < 100; ++i) {
    const auto step = pieces.add(5, mib, false);
    if (step.kind == Kind::Refused) {
      refused_at.push_back(i);
      EXPECT_TRUE(step.text.starts_with("invalid bridge request: ")) << step.text;
    }
    EXPECT_LE(pieces.pending_bytes(), kMaxPendingRequestBytes);
  }
  // Refusal comes at the piece whose addition would pass kMaxPendingRequestBytes. If the bound
  // were 16 MiB, pieces 0..15 would fill it exactly and piece 16 would be refused; later pieces
  // are dropped silently, so only that one index is recorded.
  EXPECT_EQ(refused_at, (std::vector<std::size_t>{kMaxPendingRequestBytes / mib.size()}));
  EXPECT_EQ(pieces.pending_bytes(), 0u);
  EXPECT_EQ(pieces.add(5, "}", true).kind, Kind::Waiting) << "the refused call's last piece is dropped too";
  // Once the refused call's last piece has arrived, the id starts afresh: a new first piece waits,
  // and the following last piece yields Whole.
  EXPECT_EQ(pieces.add(5, R"({"id":5,)", false).kind, Kind::Waiting) << "an id is free again after its last piece";
  EXPECT_EQ(pieces.add(5, R"("cmd":"x"})", true).kind, Kind::Whole);
}

// Two calls of half the bound each fill it together, so call 3's single byte is refused even
// though neither call alone is near the bound.
TEST(RequestPieces, TheBoundIsOnEveryUnfinishedCallOfThePageTogether) {
  RequestPieces pieces;
  const std::string half(kMaxPendingRequestBytes / 2, 'x');
  EXPECT_EQ(pieces.add(1, half, false).kind, Kind::Waiting);
  EXPECT_EQ(pieces.add(2, half, false).kind, Kind::Waiting);
  EXPECT_EQ(pieces.add(3, "y", false).kind, Kind::Refused);
  // The joined text is half plus the closing brace, so call 1 survived call 3's refusal intact and
  // its bytes are released.
  EXPECT_EQ(pieces.add(1, "}", true).text.size(), half.size() + 1);
  EXPECT_EQ(pieces.add(3, "y", false).kind, Kind::Waiting) << "refused: its pieces are dropped until its last";
  EXPECT_EQ(pieces.add(3, "y", true).kind, Kind::Waiting);
  // Call 3's last piece ended its refusal, and call 1's bytes are gone, so a new id 4 fits.
  EXPECT_EQ(pieces.add(4, "y", false).kind, Kind::Waiting) << "room again";
}

// kMaxPendingRequests waiting calls take every place, so one more waiting id is refused. A
// one-piece call still passes, and finishing call 1 frees a place for the refused id.
TEST(RequestPieces, AtMostSoManyCallsInPiecesAtOnce) {
  RequestPieces pieces;
  for (std::uint64_t id = 1; id <= kMaxPendingRequests; ++id) EXPECT_EQ(pieces.add(id, "x", false).kind, Kind::Waiting);
  EXPECT_EQ(pieces.add(100, "x", false).kind, Kind::Refused);
  EXPECT_EQ(pieces.add(101, R"({"id":101,"cmd":"x"})", true).kind, Kind::Whole) << "a call in one piece holds nothing";
  EXPECT_EQ(pieces.add(1, "x", true).kind, Kind::Whole);
  EXPECT_EQ(pieces.add(100, "x", false).kind, Kind::Waiting);
}

// clear drops every pending piece, so the next piece under id 3 starts a new call, and the old
// fragment does not prefix the new text.
TEST(RequestPieces, ALoadAfreshDropsWhatNeverCompleted) {
  RequestPieces pieces;
  EXPECT_EQ(pieces.add(3, R"({"id":3,"cmd":"old")", false).kind, Kind::Waiting);
  pieces.clear();
  EXPECT_EQ(pieces.pending_bytes(), 0u);
  const auto fresh = pieces.add(3, R"({"id":3,"cmd":"new"})", true);
  EXPECT_EQ(fresh.text, R"({"id":3,"cmd":"new"})");
}

}  // namespace
}  // namespace kestova::host
