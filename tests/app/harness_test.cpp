// The command harness, black-box: JSON lines in, JSON lines out, exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness_runner.h"
#include "harness_stream.h"

namespace kestova {
namespace {

using testing::answer;
using testing::HarnessRun;
using testing::lines_with;
using testing::run_harness;

const std::string kTicket = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Runs with JSON parsing off, because help text is not JSON lines, and checks that the help names
// each request kind, flag and the channel reference shape.
TEST(Harness, HelpDocumentsTheProtocol) {
  HarnessRun r = run_harness({"--help"}, {}, false);
  EXPECT_EQ(r.exit_code, 0);
  for (const char* word : {"second_start", "deep_link", "fail_channel", "\"call\"", "--platform", "\"restart\"",
                           "\"channel\"", "\"input\"", "channel_created", "{\"__kestovaChannel\":ID}"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
}

// A ticket given after "--" on the start command line is stored without any event. Only the first
// take_join_ticket receives it, and the second answers null, so taking the ticket consumes it.
TEST(Harness, StartLinkTicketIsTakenWithoutEvent) {
  HarnessRun r = run_harness({"--", "kestova://join?t=" + kTicket},
                             {R"({"id":1,"call":"take_join_ticket"})", R"({"id":2,"call":"take_join_ticket"})"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The three window creates, for main, overlay and chat-toast in that order, come before the two
  // answers, so there are at least five lines.
  ASSERT_GE(r.lines.size(), 5u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.lines[i]["op"], "create");
  EXPECT_EQ(r.lines[0]["window"], "main");
  EXPECT_EQ(r.lines[1]["window"], "overlay");
  EXPECT_EQ(r.lines[2]["window"], "chat-toast");
  EXPECT_EQ(answer(r, 1), (Json{{"id", 1}, {"ok", kTicket}}));
  EXPECT_EQ(answer(r, 2), (Json{{"id", 2}, {"ok", nullptr}}));
  EXPECT_TRUE(lines_with(r, "event").empty());
  // The ticket must not appear anywhere in standard error.
  EXPECT_EQ(r.err.find(kTicket), std::string::npos) << "the ticket is never logged";
}

// Request 1 delivers a ticket through second_start. Request 3 scripts main's show to fail. Request
// 4 is a deep link whose ticket is "short".
TEST(Harness, SecondStartAndDeepLinkRoads) {
  HarnessRun r =
      run_harness({}, {R"({"id":1,"second_start":["agent","kestova://j?t=)" + kTicket + R"("],"cwd":"/tmp"})",
                       R"({"id":2,"call":"take_join_ticket","from":"main"})",
                       R"({"id":3,"fail":{"window":"main","op":"show","error":"nope"}})",
                       R"({"id":4,"deep_link":["kestova://j?t=short"]})"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Only one join-ticket event appears, with a null payload and addressed to "*", so the event
  // never carries the ticket. The link with the short ticket raises no second event.
  EXPECT_EQ(lines_with(r, "event"), (std::vector<Json>{{{"event", "join-ticket"}, {"payload", nullptr}, {"to", "*"}}}));
  EXPECT_EQ(answer(r, 2)["ok"], kTicket);
  std::vector<Json> ops;
  for (const auto& l : lines_with(r, "window")) {
    if (l["op"] != "create") ops.push_back(l);
  }
  // Of the six non-create window operations, the last three are unminimize, show carrying the
  // scripted "nope" error, then set_focus. A failed show neither stops the focus step nor turns
  // the deep link's answer into an error.
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[3], (Json{{"window", "main"}, {"op", "unminimize"}, {"args", Json::array()}}));
  EXPECT_EQ(ops[4], (Json{{"window", "main"}, {"op", "show"}, {"args", Json::array()}, {"error", "nope"}}));
  EXPECT_EQ(ops[5]["op"], "set_focus");
  EXPECT_EQ(answer(r, 4), (Json{{"id", 4}, {"ok", nullptr}}));
}

// Request 3 sends a bytes payload where monitorId is expected. The plain text line cannot be
// parsed and gets an answer with a null id.
TEST(Harness, CommandAnswersAndFailures) {
  HarnessRun r = run_harness(
      {}, {R"({"id":1,"call":"Stop_stream"})", R"({"id":2,"call":"start_capture","args":{}})", "this is not json",
           R"({"id":3,"call":"show_overlay","bytes":true})",
           R"({"id":4,"fail":{"window":"overlay","op":"set_size","error":"too big"}})",
           R"({"id":5,"call":"show_overlay","args":{"monitorId":0}})", R"({"id":6,"call":"get_permissions"})",
           R"({"id":7,"call":"attach_frame_channel","args":{"channel":"x"}})"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Command names are matched exactly, so a capital letter makes the command unknown.
  EXPECT_EQ(answer(r, 1)["err"], "Command Stop_stream not found");
  EXPECT_EQ(answer(r, 2)["err"],
            "invalid args `monitorId` for command `start_capture`: command start_capture missing "
            "required key monitorId");
  EXPECT_EQ(answer(r, 3)["err"],
            "invalid args `monitorId` for command `show_overlay`: command show_overlay expected "
            "a value for key monitorId but the IPC call used a bytes payload");
  // The scripted set_size failure surfaces as show_overlay's error: a fixed prefix followed by the
  // scripted text.
  EXPECT_EQ(answer(r, 5)["err"], "크기 지정 실패: too big");
  EXPECT_EQ(answer(r, 6)["ok"].dump(), R"({"screen":true,"input":true,"applicable":false})");
  EXPECT_TRUE(answer(r, 7)["err"].get<std::string>().starts_with(
      "invalid args `channel` for command `attach_frame_channel`: "));
  std::vector<Json> overlay;
  for (const auto& l : lines_with(r, "window")) {
    if (l["window"] == "overlay" && l["op"] != "create") overlay.push_back(l["op"]);
  }
  // Only request 5 reaches the overlay window, because request 3 fails at argument checking first.
  // Its three operations run in this order, and set_size, which fails, comes last.
  EXPECT_EQ(overlay, (std::vector<Json>{"set_ignore_cursor_events", "set_position", "set_size"}));
  bool saw_invalid = false;
  for (const auto& l : r.lines) {
    if (l.contains("id") && l["id"].is_null() && l.contains("err")) saw_invalid = true;
  }
  EXPECT_TRUE(saw_invalid);
}

// On the fake screen the card lands at 1544, 904, the same place the 1920 x 1080 display test
// expects.
TEST(Harness, ChatCardOnTheFakeScreen) {
  HarnessRun r =
      run_harness({"--platform", "fake"}, {R"({"id":1,"call":"show_chat_toast","args":{"text":"안녕하세요"}})"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(answer(r, 1)["ok"], nullptr);
  EXPECT_EQ(lines_with(r, "event"),
            (std::vector<Json>{{{"event", "chat-toast"}, {"payload", "안녕하세요"}, {"to", "*"}}}));
  bool placed = false;
  // Only the last set_position of chat-toast decides the result.
  for (const auto& l : lines_with(r, "window")) {
    if (l["op"] == "set_position" && l["window"] == "chat-toast") {
      placed = l["args"] == Json::array({1544, 904});
    }
  }
  EXPECT_TRUE(placed);
}

// Arguments after "--" are printed as the restart line.
TEST(Harness, RestartPrintsTheCommandLineAndExitsZero) {
  HarnessRun r = run_harness({"--", "kestova://j?t=" + kTicket, "-x"},
                             {R"({"id":1,"call":"restart_app"})", R"({"id":2,"call":"get_permissions"})"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(lines_with(r, "restart"), (std::vector<Json>{{{"restart", {"kestova://j?t=" + kTicket, "-x"}}}}));
  // The harness stops at restart_app: that call is never answered, and request 2 is never handled.
  EXPECT_EQ(answer(r, 1), nullptr) << "restart_app never answers";
  EXPECT_EQ(answer(r, 2), nullptr) << "nothing runs after the restart";
}

// A failing application context ends with exit code 101. Nothing is written to standard output,
// and exactly this one line goes to standard error.
TEST(Harness, ContextFailureExits101WithOneLineAndNoWindow) {
  HarnessRun r = run_harness({"--fail-context"}, {R"({"id":1,"call":"get_permissions"})"});
  EXPECT_EQ(r.exit_code, 101);
  EXPECT_TRUE(r.lines.empty()) << r.out;
  EXPECT_EQ(r.err,
            "the generated application context failed during creation: the embedded assets "
            "could not be read\n");
}

// The single output line is the handover of the arguments after "--". No window is created and the
// queued request gets no answer.
TEST(Harness, AnotherInstanceHandsOverAndExitsZero) {
  HarnessRun r =
      run_harness({"--another-instance", "--", "kestova://j?t=" + kTicket}, {R"({"id":1,"call":"get_permissions"})"});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.lines.size(), 1u) << r.out;
  EXPECT_EQ(r.lines[0]["forwarded"]["args"], Json::array({"kestova://j?t=" + kTicket}));
}

TEST(Harness, InputRecordsArePrintedBeforeTheAnswer) {
  HarnessRun r =
      run_harness({"--platform", "fake"},
                  {R"({"id":1,"call":"inject_input","args":{"event":{"type":"mouse_move","x":0.5,"y":0.5}}})",
                   R"({"id":2,"call":"inject_input","args":{"event":{"type":"bogus"}}})"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Both indexes start at lines.size() as "not found". If no input record appears, first_input
  // keeps that value, and the check that it comes before the answer fails.
  std::size_t first_input = r.lines.size(), answer_1 = r.lines.size(), inputs = 0;
  for (std::size_t i = 0; i < r.lines.size(); ++i) {
    const Json& l = r.lines[i];
    if (l.contains("input")) {
      ++inputs;
      first_input = std::min(first_input, i);
      EXPECT_EQ(l["input"]["type"], "mouse");
      // Each input record is a mouse entry with the dx, dy, mouseData and dwFlags fields.
      for (const char* key : {"dx", "dy", "mouseData", "dwFlags"}) {
        EXPECT_TRUE(l["input"].contains(key)) << key;
      }
    }
    if (l.value("id", Json()) == 1) answer_1 = i;
  }
  EXPECT_GE(inputs, 1u);
  EXPECT_LT(first_input, answer_1);
  EXPECT_EQ(answer(r, 1)["ok"], nullptr);
  // An unknown event type is refused at argument checking.
  EXPECT_TRUE(answer(r, 2)["err"].get<std::string>().starts_with("invalid args `event` for command `inject_input`: "));
}

TEST(Harness, ChannelMessagesFromTheStreamThread) {
  // A live session is needed here, because frame packets come from the stream thread after the
  // answers and must be awaited.
  testing::HarnessSession s({"--platform", "fake"});
  ASSERT_TRUE(s.started());
  s.send(R"({"id":1,"call":"start_capture","args":{"monitorId":0}})");
  // The page announces channel 5 before attaching it. An unannounced ID is refused, as the next
  // test shows.
  s.send(R"({"id":10,"channel_created":5})");
  s.send(R"({"id":2,"call":"attach_frame_channel","args":{"channel":{"__kestovaChannel":5}}})");
  const Json first = s.wait_for([](const Json& l) { return l.value("channel", -1) == 5; });
  ASSERT_TRUE(first.is_object()) << "no frame packet arrived";
  // Frame packets begin with "KV", which base64 writes as "S1"
  EXPECT_TRUE(first["message"].get<std::string>().starts_with("S1")) << first;
  EXPECT_FALSE(first.contains("error"));
  // After fail_channel, the next send on channel 5 reports the scripted error instead of a
  // message.
  s.send(R"({"id":3,"fail_channel":5,"error":"page gone"})");
  const Json failed = s.wait_for([](const Json& l) { return l.contains("error") && l.contains("channel"); });
  ASSERT_TRUE(failed.is_object()) << "no send after the failure was set";
  EXPECT_EQ(failed["error"], "page gone");
  s.send(R"({"id":4,"call":"stop_stream"})");
  const Json stopped = s.wait_for([](const Json& l) { return l.value("id", Json()) == 4; });
  EXPECT_EQ(stopped, (Json{{"id", 4}, {"ok", nullptr}}));
  EXPECT_EQ(s.finish(), 0);
}

// Channel 3 is made by the overlay page.
TEST(Harness, ChannelReferencesInThePagesWireShapeToChannelsThePageMade) {
  HarnessRun r = run_harness(
      {}, {R"({"id":1,"channel_created":3,"from":"overlay"})",
           R"({"id":2,"call":"attach_frame_channel","args":{"channel":{"__kestovaChannel":3}}})",
           R"({"id":3,"call":"attach_frame_channel","args":{"channel":{"channel":3}},"from":"overlay"})",
           R"({"id":4,"call":"attach_frame_channel","args":{"channel":{"__kestovaChannel":4}},"from":"overlay"})",
           R"({"id":5,"call":"attach_frame_channel","args":{"channel":{"__kestovaChannel":3}},"from":"overlay"})",
           R"({"id":6,"channel_created":0})", R"({"id":7,"call":"stop_stream"})"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string prefix = "invalid args `channel` for command `attach_frame_channel`: ";
  EXPECT_EQ(answer(r, 1), (Json{{"id", 1}, {"ok", nullptr}}));
  // Request 2 names no "from" and is refused, so a channel can be attached only by the page that
  // made it.
  EXPECT_EQ(answer(r, 2)["err"], prefix + "channel 3 is not a channel of the calling page");
  // Only the {"__kestovaChannel":ID} shape is accepted as a channel reference.
  EXPECT_EQ(answer(r, 3)["err"], prefix + "invalid type: map, expected a channel reference {\"__kestovaChannel\":ID}");
  // Channel 4 was never created, so attaching it is refused.
  EXPECT_EQ(answer(r, 4)["err"], prefix + "channel 4 is not a channel of the calling page");
  EXPECT_EQ(answer(r, 5), (Json{{"id", 5}, {"ok", nullptr}}));
  // Channel IDs must lie from 1 to 4294967295, so 0 is refused.
  EXPECT_EQ(answer(r, 6)["err"], "invalid request: channel_created needs an ID from 1 to 4294967295");
}

// The shared key-frame-then-deltas check, run against the fake platform.
TEST(Harness, StreamStartsWithAKeyFrameTilingTheFrameThenDeltas) {
  testing::expect_key_frame_then_deltas({"--platform", "fake"});
}

TEST(Harness, UnknownOptionIsAUsageError) {
  HarnessRun r = run_harness({"--bogus"}, {});
  // Exit code 2 marks a usage error.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos);
}

}  // namespace
}  // namespace kestova
