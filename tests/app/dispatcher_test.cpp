// The command table: name matching, argument decoding and its failure texts.
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "agent_fixture.h"
#include "app/args.h"
#include "capture/frame_buffer.h"
#include "capture/input_target.h"
#include "stream/stream_control.h"

namespace kestova {
namespace {

using Dispatcher = testing::AgentFixture;

// Fixes the exact command vocabulary, so adding, removing or renaming a command means editing this
// list.
TEST(CommandTable, HoldsTheTwentyOneNamesOnce) {
  const std::set<std::string_view> expected = {"frame_ack",
                                               "stop_stream",
                                               "restart_app",
                                               "get_monitors",
                                               "inject_input",
                                               "show_overlay",
                                               "hide_overlay",
                                               "start_capture",
                                               "show_chat_toast",
                                               "hide_chat_toast",
                                               "get_permissions",
                                               "request_keyframe",
                                               "take_join_ticket",
                                               "get_frame_metrics",
                                               "get_install_state",
                                               "attach_frame_channel",
                                               "open_main_from_toast",
                                               "open_permission_settings",
                                               "open_applications_folder",
                                               "request_screen_permission",
                                               "get_virtual_desktop_metrics"};
  const auto& names = command_names();
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), expected);
  // A name listed twice in the table would fold into one entry of the set above, so only equal
  // sizes prove that each of the twenty-one names appears exactly once.
  EXPECT_EQ(names.size(), expected.size());
}

class UnknownName : public Dispatcher, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnknownName, IsNotHandledAndTouchesNothing) {
  const std::string name = GetParam();
  auto r = app().call(name, nullptr);  // the arguments are never looked at
  EXPECT_FALSE(r.ok);
  // The name is placed in the text verbatim, so the empty name gives "Command  not found" with two
  // spaces.
  EXPECT_EQ(r.value, "Command " + name + " not found");
  // No window operation was recorded, which shows that an unknown name reaches no command body.
  EXPECT_TRUE(ops().empty());
}

// Each value is a near miss of a real name: different case, a leading or trailing space, one
// letter fewer or more, a hyphen, a trailing newline, or empty. Together they show that names
// match byte for byte and nothing is trimmed or case-folded.
INSTANTIATE_TEST_SUITE_P(Names, UnknownName,
                         ::testing::Values("Stop_stream", "stop_stream ", " stop_stream", "stop_strea", "stop_streams",
                                           "STOP_STREAM", "", "frame-ack", "get_monitors\n"));

// One row of the argument table: the label becomes the test's name, and the failure is the whole
// expected rejection text.
struct ArgCase {
  const char* label;
  const char* command;
  Json args;
  const char* failure;
};

class ArgumentFailure : public Dispatcher, public ::testing::WithParamInterface<ArgCase> {};

// Every expected text begins "invalid args `KEY` for command `NAME`: ", followed by the decoder's
// reason. That reason is either the missing-key wording or an invalid type or invalid value
// description built from the offending JSON value.
TEST_P(ArgumentFailure, AnswersTheTextAndRunsNothing) {
  const auto& c = GetParam();
  auto r = app().call(c.command, c.args);
  EXPECT_TRUE(r.answered);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, c.failure);
  EXPECT_TRUE(ops().empty()) << "the body must not run";
}

// A non-object and a key that differs only in case both read as missing. 4294967296 is one past
// the largest u32, which is accepted further down. A whole float 1.0 still fails as a type and is
// printed "1.0". Booleans and numbers are not coerced into one another. A channel reference must
// be an object with the marker key, and even then channel 9 fails because the calling page did not
// create it.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArgumentFailure,
    ::testing::Values(ArgCase{"missing_key", "show_overlay", Json::object(),
                              "invalid args `monitorId` for command `show_overlay`: command show_overlay "
                              "missing required key monitorId"},
                      ArgCase{"args_not_an_object", "show_overlay", Json::array({0}),
                              "invalid args `monitorId` for command `show_overlay`: command show_overlay "
                              "missing required key monitorId"},
                      ArgCase{"key_case_differs", "show_overlay", Json{{"monitorid", 0}},
                              "invalid args `monitorId` for command `show_overlay`: command show_overlay "
                              "missing required key monitorId"},
                      ArgCase{"negative", "show_overlay", Json{{"monitorId", -1}},
                              "invalid args `monitorId` for command `show_overlay`: invalid value: integer "
                              "`-1`, expected u32"},
                      ArgCase{"too_large", "show_overlay", Json{{"monitorId", 4294967296ULL}},
                              "invalid args `monitorId` for command `show_overlay`: invalid value: integer "
                              "`4294967296`, expected u32"},
                      ArgCase{"fraction", "show_overlay", Json{{"monitorId", 1.5}},
                              "invalid args `monitorId` for command `show_overlay`: invalid type: floating "
                              "point `1.5`, expected u32"},
                      ArgCase{"whole_float", "show_overlay", Json{{"monitorId", 1.0}},
                              "invalid args `monitorId` for command `show_overlay`: invalid type: floating "
                              "point `1.0`, expected u32"},
                      ArgCase{"string", "show_overlay", Json{{"monitorId", "0"}},
                              "invalid args `monitorId` for command `show_overlay`: invalid type: string "
                              "\"0\", expected u32"},
                      ArgCase{"null", "show_overlay", Json{{"monitorId", nullptr}},
                              "invalid args `monitorId` for command `show_overlay`: invalid type: null, "
                              "expected u32"},
                      ArgCase{"bool_as_u32", "start_capture", Json{{"monitorId", true}},
                              "invalid args `monitorId` for command `start_capture`: invalid type: boolean "
                              "`true`, expected u32"},
                      ArgCase{"start_capture_missing", "start_capture", Json::object(),
                              "invalid args `monitorId` for command `start_capture`: command start_capture "
                              "missing required key monitorId"},
                      ArgCase{"congested_string", "frame_ack", Json{{"congested", "true"}},
                              "invalid args `congested` for command `frame_ack`: invalid type: string "
                              "\"true\", expected a boolean"},
                      ArgCase{"congested_number", "frame_ack", Json{{"congested", 1}},
                              "invalid args `congested` for command `frame_ack`: invalid type: integer `1`, "
                              "expected a boolean"},
                      ArgCase{"text_number", "show_chat_toast", Json{{"text", 5}},
                              "invalid args `text` for command `show_chat_toast`: invalid type: integer `5`, "
                              "expected a string"},
                      ArgCase{"text_array", "show_chat_toast", Json{{"text", Json::array()}},
                              "invalid args `text` for command `show_chat_toast`: invalid type: sequence, "
                              "expected a string"},
                      ArgCase{"which_object", "open_permission_settings", Json{{"which", Json::object()}},
                              "invalid args `which` for command `open_permission_settings`: invalid type: "
                              "map, expected a string"},
                      ArgCase{"event_missing", "inject_input", Json::object(),
                              "invalid args `event` for command `inject_input`: command inject_input missing "
                              "required key event"},
                      ArgCase{"channel_missing", "attach_frame_channel", Json::object(),
                              "invalid args `channel` for command `attach_frame_channel`: command "
                              "attach_frame_channel missing required key channel"},
                      ArgCase{"channel_not_a_reference", "attach_frame_channel", Json{{"channel", "x"}},
                              "invalid args `channel` for command `attach_frame_channel`: invalid type: "
                              "string \"x\", expected a channel reference {\"__kestovaChannel\":ID}"},
                      ArgCase{"channel_not_made_by_the_page", "attach_frame_channel",
                              Json{{"channel", Json{{"__kestovaChannel", 9}}}},
                              "invalid args `channel` for command `attach_frame_channel`: channel 9 is not a "
                              "channel of the calling page"}),
    [](const auto& info) { return std::string(info.param.label); });

struct BytesCase {
  const char* command;
  const char* key;
};

// Pairs each command that takes arguments with the key named in its failure text.
class BytesPayload : public Dispatcher, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(BytesPayload, FailsForEveryCommandWithJsonArguments) {
  const auto& c = GetParam();
  // A null arguments pointer is the bytes payload case: the command must refuse it and name its
  // first required key.
  auto r = app().call(c.command, nullptr);
  EXPECT_FALSE(r.ok);
  // Worked example for frame_ack: "invalid args `congested` for command `frame_ack`: command
  // frame_ack expected a value for key congested but the IPC call used a bytes payload".
  EXPECT_EQ(r.value, std::string("invalid args `") + c.key + "` for command `" + c.command + "`: command " + c.command +
                         " expected a value for key " + c.key + " but the IPC call used a bytes payload");
  EXPECT_TRUE(ops().empty());
}

// Seven commands, each also listed with the same key in the argument-failure rows above.
INSTANTIATE_TEST_SUITE_P(Commands, BytesPayload,
                         ::testing::Values(BytesCase{"frame_ack", "congested"}, BytesCase{"inject_input", "event"},
                                           BytesCase{"show_overlay", "monitorId"},
                                           BytesCase{"start_capture", "monitorId"},
                                           BytesCase{"show_chat_toast", "text"},
                                           BytesCase{"attach_frame_channel", "channel"},
                                           BytesCase{"open_permission_settings", "which"}));

TEST_F(Dispatcher, CommandsWithoutArgumentsNeverLookAtThem) {
  struct Row {
    const char* command;
    Json answer;
  };
  // The answers the fake services give with no setup: both permissions granted with applicable
  // false, and a 0 by 0 frame before any capture has filled the buffer.
  const Row rows[] = {
      {"get_permissions", Json{{"screen", true}, {"input", true}, {"applicable", false}}},
      {"request_screen_permission", true},
      {"take_join_ticket", nullptr},
      {"hide_chat_toast", nullptr},
      {"get_frame_metrics", Json::array({0, 0})},
  };
  // A bare number is not an object, so any command that tried to decode keys from it would fail.
  const Json not_an_object = 7;
  for (const auto& row : rows) {
    // Each command is called twice, once with a bytes payload and once with the number, and both
    // calls must give the same success, so no argument decoding takes place.
    for (const Json* args : {static_cast<const Json*>(nullptr), &not_an_object}) {
      auto r = app().call(row.command, args);
      EXPECT_TRUE(r.ok) << row.command;
      EXPECT_EQ(r.value, row.answer) << row.command;
    }
  }
}

TEST_F(Dispatcher, FailedFrameAckLeavesStreamControlAlone) {
  auto& control = *app().state<SharedStreamControl>();
  // Values are planted so that any effect of the body would show, since a successful ack lowers
  // in_flight by one and stores the congestion flag.
  control.in_flight = 3;
  control.congested = false;
  auto r = app().call("frame_ack", Json{{"congested", "true"}});
  EXPECT_FALSE(r.ok);
  // Still 3, because decoding failed before the body could touch the counter.
  EXPECT_EQ(control.in_flight.load(), 3);
  EXPECT_FALSE(control.congested.load());
}

TEST_F(Dispatcher, ExtraAndInjectedKeysAreIgnored) {
  // Unknown keys are dropped rather than rejected, including one named like an internal field.
  auto r = app().call("frame_ack", Json{{"congested", false}, {"control", 5}, {"extra", "x"}});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  // A nested object under an unknown key is ignored as well, and monitor 0 exists on the fake
  // screen, so the call succeeds.
  auto t = app().call("show_overlay", Json{{"monitorId", 0}, {"target", {{"left", 9}}}});
  EXPECT_TRUE(t.ok) << t.value;
}

TEST_F(Dispatcher, LargestU32IsAccepted) {
  // No monitor has that id and no capture runs: the body answers its own text.
  auto r = app().call("show_overlay", Json{{"monitorId", 4294967295ULL}});
  // 4294967295 passes decoding, so this text comes from show_overlay's own monitor lookup and is
  // compared exactly. Changing that wording breaks this line.
  EXPECT_EQ(r.value, "모니터를 찾을 수 없습니다.");
  // start_capture runs its body: a monitor held before is replaced by the
  // whole virtual desktop.
  auto& target = app().state<InputTarget>();
  // A prior monitor area is planted so that start_capture can be seen clearing it.
  target.area.replace(MonitorRect{5, 5, 10, 10});
  auto c = app().call("start_capture", Json{{"monitorId", 4294967295ULL}});
  EXPECT_TRUE(c.ok) << c.value;
  EXPECT_FALSE(target.area.copy().has_value());
  // Stops the capture started above, so the test does not end with it running.
  EXPECT_TRUE(app().call("stop_stream", Json::object()).ok);
}

// Failures of both kinds, a bad argument and an unknown name, must leave the dispatcher able to
// answer the next call normally.
TEST_F(Dispatcher, StaysReadyAfterAFailure) {
  EXPECT_FALSE(app().call("show_overlay", Json{{"monitorId", "x"}}).ok);
  EXPECT_FALSE(app().call("nope", Json::object()).ok);
  auto r = app().call("request_screen_permission", Json::object());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, true);
}

TEST_F(Dispatcher, VirtualDesktopMetricsAnswerTheRecord) {
  auto r = app().call("get_virtual_desktop_metrics", Json::object());
  ASSERT_TRUE(r.ok);
  // The record is compared as a dump string, which works because Json keeps keys in insertion
  // order, so left, top, width and height always appear in this sequence.
  EXPECT_EQ(r.value.dump(), R"({"left":0,"top":0,"width":1920,"height":1080})");
}

TEST_F(Dispatcher, MonitorsAnswerTheListOrTheFailure) {
  auto r = app().call("get_monitors", Json::object());
  ASSERT_TRUE(r.ok);
  ASSERT_TRUE(r.value.is_array());
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0]["name"], "Fake Monitor");
  // After the fake display is told to fail enumeration, the same command must turn into a failed
  // call whose value is a string.
  display().set_enumeration_error("boom (0x1)");
  auto f = app().call("get_monitors", Json::object());
  EXPECT_FALSE(f.ok);
  EXPECT_TRUE(f.value.is_string());
}

TEST_F(Dispatcher, BodiesReceiveTheRegisteredStates) {
  auto& control = *app().state<SharedStreamControl>();
  auto& target = app().state<InputTarget>();
  auto& frames = app().state<FrameBuffer>();

  // in_flight starts at 2, so the ack's decrement to 1 is visible.
  control.in_flight = 2;
  ASSERT_TRUE(app().call("frame_ack", Json{{"congested", true}}).ok);
  EXPECT_TRUE(control.congested.load());
  EXPECT_EQ(control.in_flight.load(), 1);

  ASSERT_TRUE(app().call("request_keyframe", Json::object()).ok);
  EXPECT_TRUE(control.keyframe_requested.load());

  // The frame size is written straight into the shared buffer under its lock; get_frame_metrics
  // then answers it as the pair [width, height].
  frames.shared->with_locked([](FrameBufferState& s) {
    s.width = 640;
    s.height = 480;
  });
  EXPECT_EQ(app().call("get_frame_metrics", Json::object()).value, Json::array({640, 480}));

  ASSERT_TRUE(app().call("start_capture", Json{{"monitorId", 0}}).ok);
  // Monitor 0 is the fake primary screen, so the input target becomes its full 1920 by 1080
  // rectangle at the origin.
  EXPECT_EQ(target.area.copy(), (TargetArea{MonitorRect{0, 0, 1920, 1080}}));
  const auto generation = control.generation.load();
  ASSERT_TRUE(app().call("stop_stream", Json::object()).ok);
  EXPECT_FALSE(target.area.copy().has_value());
  // The generation is checked only for an increase, so the size of the step is free to change.
  EXPECT_GT(control.generation.load(), generation);
}

// Decoded directly, without the command wrapper, so failure texts carry no "invalid args" prefix.
TEST(DecodeU32, Bounds) {
  EXPECT_EQ(decode_u32(Json(0)).value(), 0u);
  EXPECT_EQ(decode_u32(Json(4294967295ULL)).value(), 4294967295u);
  // A signed integer that holds a small non-negative value decodes the same as an unsigned one.
  EXPECT_EQ(decode_u32(Json(static_cast<std::int64_t>(7))).value(), 7u);
  // -4294967296 is an integer, so it fails as a value rather than a type, and its sign appears in
  // the text.
  EXPECT_EQ(decode_u32(Json(-4294967296LL)).error(), "invalid value: integer `-4294967296`, expected u32");
}

}  // namespace
}  // namespace kestova
