// The host's own commands behind the page grant, on a Qt application handle
// without windows: every answer comes from the command table, so a grant
// that lists a command this host has no handler for must still be refused.
#include "host/qt/framework_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/webview_config.h"
#include "host/qt/page_bridge.h"
#include "host/qt/qt_app.h"

namespace kestova::host::qt {
namespace {

// Records how a call was answered. answers counts every resolve or reject, so the tests can
// require exactly one answer. ok stays empty until the first answer.
struct RecordedAnswer final : CallAnswer {
  std::optional<bool> ok;
  Json value;
  int answers = 0;
  void resolve(const Json& v) override { record(true, v); }
  void reject(const Json& v) override { record(false, v); }
  // A later answer overwrites ok and value, so only the answers count reveals a second answer.
  void record(bool o, const Json& v) {
    ok = o;
    value = v;
    ++answers;
  }
};

// The built-in grant, widened by commands this host does not carry out: the
// verbs no table entry has, and one the framework knows but this host withholds.
Config test_config() {
  // Each identity field gets a distinct value, so the version, name and identifier answers can be
  // told apart.
  Config config;
  config.identity.identifier = "com.example.test";
  config.identity.product_name = "Test Product";
  config.identity.version = "9.8.7";
  config.page_grant = config::page_grant();
  // The extras cover an unknown verb for each known plugin, an unknown plugin, an empty verb and a
  // command the framework knows but this host withholds. The tests can then tell "not found" apart
  // from "not allowed".
  for (const char* extra : {"plugin:app|bogus", "plugin:window|bogus", "plugin:event|bogus", "plugin:opener|bogus",
                            "plugin:nosuch|verb", "plugin:window|show", "plugin:app|"}) {
    config.page_grant.commands.emplace_back(extra);
  }
  return config;
}

// One table row: the label of the calling bridge, the command and its arguments, and whether the
// call must resolve or reject with which value.
struct Case {
  const char* name;
  const char* caller;  // the calling page's window label
  const char* command;
  Json args;
  bool ok;
  Json value;
};

// gtest prints a case by its name alone instead of dumping the Json fields.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FrameworkCommands : public ::testing::TestWithParam<Case> {};

TEST_P(FrameworkCommands, AnswerOnceWithTheirResultOrAFailure) {
  const Case& c = GetParam();
  AppSpec spec;
  const Config config = test_config();
  // The app is built from a default AppSpec and creates no windows, so every window lookup in
  // these cases ends in "no window labelled".
  QtApp app(spec, config, {"test"});
  // Both bridge callbacks do nothing. These tests look only at the recorded answer and the
  // bridge's listen state.
  PageBridge bridge(
      c.caller, "token", [](PageBridge&, std::uint64_t, const std::string&, const Json&) {}, [](std::uint32_t) {});
  RecordedAnswer answer;
  answer_framework_call(app, bridge, answer, c.command, c.args);
  EXPECT_EQ(answer.answers, 1);
  ASSERT_TRUE(answer.ok.has_value());
  EXPECT_EQ(*answer.ok, c.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, c.value);
}

// The empty argument object for commands that take none.
const Json kNone = Json::object();

// A null or empty label stands for the caller's window, which is why those rows fail naming
// "main". A command with no handler reports "not found" even when the grant also lacks it, so the
// table lookup comes first. A known command from a window the grant does not name is refused by
// the grant.
INSTANTIATE_TEST_SUITE_P(
    Table, FrameworkCommands,
    ::testing::Values(
        // Commands the table carries out.
        Case{"app_version", "main", "plugin:app|version", kNone, true, "9.8.7"},
        Case{"app_name", "overlay", "plugin:app|name", kNone, true, "Test Product"},
        Case{"app_identifier", "chat-toast", "plugin:app|identifier", kNone, true, "com.example.test"},
        Case{"event_listen", "main", "plugin:event|listen", {{"event", "e"}}, true, nullptr},
        Case{"event_unlisten", "main", "plugin:event|unlisten", {{"event", "e"}}, true, nullptr},
        Case{"event_emit", "main", "plugin:event|emit", {{"event", "e"}, {"payload", 1}}, true, nullptr},
        Case{"event_empty_name", "main", "plugin:event|emit", {{"event", ""}}, false, "an event name is required"},
        Case{"window_label_null_is_the_caller",
             "main",
             "plugin:window|title",
             {{"label", nullptr}},
             false,
             "no window labelled \"main\""},
        Case{"window_label_empty_is_the_caller",
             "main",
             "plugin:window|is_visible",
             {{"label", ""}},
             false,
             "no window labelled \"main\""},
        Case{"event_to_nobody",
             "main",
             "plugin:event|emit_to",
             {{"event", "e"}, {"target", "nobody"}},
             false,
             "no window labelled \"nobody\""},
        Case{"window_of_caller_gone", "main", "plugin:window|title", kNone, false, "no window labelled \"main\""},
        Case{"window_by_label_gone",
             "main",
             "plugin:window|is_focused",
             {{"label", "overlay"}},
             false,
             "no window labelled \"overlay\""},
        Case{"attention_window_gone",
             "main",
             "plugin:window|request_user_attention",
             {{"value", "critical"}},
             false,
             "no window labelled \"main\""},
        Case{"attention_unknown_kind",
             "main",
             "plugin:window|request_user_attention",
             {{"value", "loud"}},
             false,
             "unknown attention kind: loud"},
        Case{"open_url_out_of_scope",
             "main",
             "plugin:opener|open_url",
             {{"url", "file:///etc/passwd"}},
             false,
             "Not allowed to open url file:///etc/passwd"},
        Case{"reveal_missing_item",
             "main",
             "plugin:opener|reveal_item_in_dir",
             {{"path", "/no/such/item"}},
             false,
             "no such file or folder: /no/such/item"},
        // Granted, but no handler here: refused, never answered by another verb.
        Case{"unknown_app_verb", "main", "plugin:app|bogus", kNone, false, "Command plugin:app|bogus not found"},
        Case{"empty_app_verb", "main", "plugin:app|", kNone, false, "Command plugin:app| not found"},
        Case{"unknown_window_verb",
             "main",
             "plugin:window|bogus",
             {{"value", "critical"}},
             false,
             "Command plugin:window|bogus not found"},
        Case{"withheld_but_granted", "main", "plugin:window|show", kNone, false,
             "Command plugin:window|show not found"},
        Case{"unknown_event_verb",
             "main",
             "plugin:event|bogus",
             {{"event", "e"}, {"target", "main"}},
             false,
             "Command plugin:event|bogus not found"},
        Case{"unknown_opener_verb",
             "main",
             "plugin:opener|bogus",
             {{"path", "/"}},
             false,
             "Command plugin:opener|bogus not found"},
        Case{"unknown_plugin", "main", "plugin:nosuch|verb", kNone, false, "Command plugin:nosuch|verb not found"},
        // Not granted.
        Case{"not_in_grant", "main", "plugin:deep-link|get_current", kNone, false,
             "plugin:deep-link|get_current not allowed by the page grant"},
        Case{"window_not_in_grant", "stranger", "plugin:app|version", kNone, false,
             "plugin:app|version not allowed by the page grant"},
        Case{"unknown_and_not_granted", "main", "plugin:app|quit", kNone, false, "Command plugin:app|quit not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every argument of every command that takes one, given a value of the wrong
// type or left out: refused by name with the reader's description, never
// read as empty (which would answer for the caller's window, or for an
// empty event, target, URL or path).
struct ArgCase {
  // name only labels the gtest instance; key and cause form the expected error.
  const char* name;
  const char* command;
  Json args;
  const char* key;
  const char* cause;  // after "invalid args `KEY` for command `COMMAND`: "
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }

class FrameworkArguments : public ::testing::TestWithParam<ArgCase> {};

// The expected error is "invalid args `KEY` for command `COMMAND`: " then cause. Arguments that
// are not an object, such as an array, make the required key read as missing rather than as the
// wrong type.
TEST_P(FrameworkArguments, WrongTypesAreRefusedByName) {
  const ArgCase& c = GetParam();
  AppSpec spec;
  const Config config = test_config();
  QtApp app(spec, config, {"test"});
  PageBridge bridge(
      "main", "token", [](PageBridge&, std::uint64_t, const std::string&, const Json&) {}, [](std::uint32_t) {});
  RecordedAnswer answer;
  answer_framework_call(app, bridge, answer, c.command, c.args);
  EXPECT_EQ(answer.answers, 1);
  // Comparing the optional with false also fails when no answer was recorded.
  EXPECT_EQ(answer.ok, false);
  EXPECT_EQ(answer.value, std::string("invalid args `") + c.key + "` for command `" + c.command + "`: " + c.cause);
}

// The commands that read a window label, each with a label of the wrong type.
std::vector<ArgCase> label_cases() {
  // Rows are left unnamed because the Label instantiation names each one by the command's verb.
  std::vector<ArgCase> out;
  for (const char* command : {"plugin:window|is_focused", "plugin:window|is_minimized", "plugin:window|is_visible",
                              "plugin:window|title", "plugin:window|inner_size", "plugin:window|outer_position",
                              "plugin:window|scale_factor", "plugin:window|request_user_attention"}) {
    // Every label reader gets the integer 5, so they must all refuse with the same cause.
    out.push_back({"", command, {{"label", 5}}, "label", "invalid type: integer `5`, expected a string"});
  }
  return out;
}

// clang-format off
const ArgCase kArgCases[] = {
    {"listen_event_number", "plugin:event|listen", {{"event", 5}}, "event",
     "invalid type: integer `5`, expected a string"},
    {"listen_event_missing", "plugin:event|listen", Json::object(), "event",
     "command plugin:event|listen missing required key event"},
    {"unlisten_event_true", "plugin:event|unlisten", {{"event", true}}, "event",
     "invalid type: boolean `true`, expected a string"},
    {"emit_event_null", "plugin:event|emit", {{"event", nullptr}, {"payload", 1}}, "event",
     "invalid type: null, expected a string"},
    {"emit_event_missing", "plugin:event|emit", {{"payload", 1}}, "event",
     "command plugin:event|emit missing required key event"},
    {"emit_arguments_not_an_object", "plugin:event|emit", Json::array({"e"}), "event",
     "command plugin:event|emit missing required key event"},
    {"emit_to_event_array", "plugin:event|emit_to", {{"event", Json::array()}, {"target", "main"}}, "event",
     "invalid type: sequence, expected a string"},
    {"emit_to_target_number", "plugin:event|emit_to", {{"event", "e"}, {"target", 5}}, "target",
     "invalid type: integer `5`, expected a string"},
    {"emit_to_target_object", "plugin:event|emit_to", {{"event", "e"}, {"target", {{"kind", "Any"}}}}, "target",
     "invalid type: map, expected a string"},
    {"emit_to_target_missing", "plugin:event|emit_to", {{"event", "e"}}, "target",
     "command plugin:event|emit_to missing required key target"},
    {"title_label_float", "plugin:window|title", {{"label", 1.5}}, "label",
     "invalid type: floating point `1.5`, expected a string"},
    {"attention_value_number", "plugin:window|request_user_attention", {{"value", 1}}, "value",
     "invalid type: integer `1`, expected a string"},
    {"attention_value_object", "plugin:window|request_user_attention", {{"label", "main"}, {"value", Json::object()}},
     "value", "invalid type: map, expected a string"},
    {"open_url_number", "plugin:opener|open_url", {{"url", 5}}, "url",
     "invalid type: integer `5`, expected a string"},
    {"open_url_missing", "plugin:opener|open_url", Json::object(), "url",
     "command plugin:opener|open_url missing required key url"},
    {"reveal_path_true", "plugin:opener|reveal_item_in_dir", {{"path", true}}, "path",
     "invalid type: boolean `true`, expected a string"},
    {"reveal_path_missing", "plugin:opener|reveal_item_in_dir", Json::object(), "path",
     "command plugin:opener|reveal_item_in_dir missing required key path"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, FrameworkArguments, ::testing::ValuesIn(kArgCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The test name is the text after '|', so "plugin:window|is_focused" gives "is_focused". The verbs
// in label_cases must stay unique for the names to differ.
INSTANTIATE_TEST_SUITE_P(Label, FrameworkArguments, ::testing::ValuesIn(label_cases()), [](const auto& info) {
  std::string name(info.param.command);
  return name.substr(name.find('|') + 1);
});

// listen and unlisten flip bridge.listens for the named event. Both calls share one
// RecordedAnswer, so its count reaches 2.
TEST(FrameworkCommands, ListeningChangesWhatThePageIsSent) {
  AppSpec spec;
  const Config config = test_config();
  QtApp app(spec, config, {"test"});
  PageBridge bridge(
      "main", "token", [](PageBridge&, std::uint64_t, const std::string&, const Json&) {}, [](std::uint32_t) {});
  RecordedAnswer answer;
  answer_framework_call(app, bridge, answer, "plugin:event|listen", {{"event", "chat"}});
  EXPECT_TRUE(bridge.listens("chat"));
  answer_framework_call(app, bridge, answer, "plugin:event|unlisten", {{"event", "chat"}});
  EXPECT_FALSE(bridge.listens("chat"));
  EXPECT_EQ(answer.answers, 2);
}

// Uses the unmodified built-in grant. Any outcome other than "not found" passes, including
// failures from missing windows or missing arguments, so this checks only that each granted
// command has a handler.
TEST(FrameworkCommands, EveryCommandOfTheBuiltInGrantHasAHandler) {
  AppSpec spec;
  Config config;
  config.page_grant = config::page_grant();
  QtApp app(spec, config, {"test"});
  PageBridge bridge(
      "main", "token", [](PageBridge&, std::uint64_t, const std::string&, const Json&) {}, [](std::uint32_t) {});
  for (const std::string& command : config.page_grant.commands) {
    RecordedAnswer answer;
    // Every command gets {"event": "e"}. Commands that need other keys fail while reading their
    // arguments, which still shows a handler exists.
    answer_framework_call(app, bridge, answer, command, {{"event", "e"}});
    EXPECT_EQ(answer.answers, 1) << command;
    EXPECT_NE(answer.value, Json("Command " + command + " not found")) << command;
  }
}

}  // namespace
}  // namespace kestova::host::qt
