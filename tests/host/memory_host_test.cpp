// The in-memory host: windows from the configuration, recorded operations
// and their failures, events, channels, plugins, runtime.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "config/app_config.h"
#include "config/version.h"
#include "host/memory/memory_app.h"
#include "host/memory/memory_runtime.h"

namespace kestova::host::memory {
namespace {

// Each test gets a fresh MemoryApp built from config::windows() with an empty StateRegistry;
// building it logs one create operation per configured window.
class MemoryHost : public ::testing::Test {
 protected:
  MemoryApp app{config::windows(), StateRegistry{}};
};

TEST_F(MemoryHost, WindowsFromTheConfiguration) {
  const auto log = app.operations();
  // Three create entries in configuration order: main starts visible and focused, while overlay
  // and chat-toast start hidden.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].window, "main");
  EXPECT_EQ(log[0].op, "create");
  EXPECT_EQ(log[0].args, Json::array({"index.html", "Kestova — 고객 에이전트", true}));
  EXPECT_EQ(log[1].window, "overlay");
  EXPECT_EQ(log[2].window, "chat-toast");
  EXPECT_TRUE(app.window_state("main")->visible);
  EXPECT_TRUE(app.window_state("main")->focused);
  EXPECT_FALSE(app.window_state("overlay")->visible);
  EXPECT_FALSE(app.window_state("chat-toast")->visible);
  EXPECT_TRUE(app.window_state("overlay")->always_on_top);
  EXPECT_NE(app.get_window("chat-toast"), nullptr);
  // Window names are matched exactly, so "Main" finds nothing.
  EXPECT_EQ(app.get_window("Main"), nullptr);
  EXPECT_EQ(app.package_version(), config::kVersion);
}

TEST_F(MemoryHost, OperationsChangeStateAndAreRecordedWithArgs) {
  // clear_log drops the construction's create entries, so the log indices below count only this
  // test's calls.
  app.clear_log();
  auto w = app.get_window("overlay");
  ASSERT_TRUE(w->set_position({-100, 20}));
  ASSERT_TRUE(w->set_size({640, 480}));
  ASSERT_TRUE(w->set_ignore_cursor_events(true));
  ASSERT_TRUE(w->show());
  ASSERT_TRUE(w->set_title("t"));
  ASSERT_TRUE(w->request_user_attention(Attention::Informational));
  ASSERT_TRUE(w->set_focus());
  const auto* s = app.window_state("overlay");
  EXPECT_EQ(s->position.x, -100);
  EXPECT_EQ(s->size.width, 640u);
  EXPECT_TRUE(s->visible);
  EXPECT_TRUE(s->focused);
  EXPECT_FALSE(app.window_state("main")->focused) << "focus moves to one window";
  EXPECT_EQ(s->title, "t");
  const auto log = app.operations();
  // Seven calls give seven entries in call order: index 0 is set_position, 1 is set_size, and 5 is
  // request_user_attention, whose attention kind is logged as a lowercase word.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].args, Json::array({-100, 20}));
  EXPECT_EQ(log[1].args, Json::array({640, 480}));
  EXPECT_EQ(log[5].args, Json::array({"informational"}));
  auto r = w->is_focused();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r.value());
}

TEST_F(MemoryHost, FailingOperationChangesNothingFromThenOn) {
  auto w = app.get_window("main");
  ASSERT_TRUE(w->set_title("first"));
  // From here on, set_title on main returns "denied" and leaves the state untouched, on the second
  // try as well as the first.
  app.fail("main", "set_title", "denied");
  for (int i = 0; i < 2; ++i) {
    Status s = w->set_title("second");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "denied");
  }
  EXPECT_EQ(app.window_state("main")->title, "first");
  EXPECT_TRUE(w->hide()) << "other operations are not affected";
  EXPECT_TRUE(app.get_window("overlay")->set_title("x"));
  const auto log = app.operations();
  // Failed calls are still logged with their error: three from the end is the second failed
  // set_title, followed by hide and overlay's set_title.
  EXPECT_EQ(log[log.size() - 3].error, std::optional<std::string>("denied"));
}

TEST_F(MemoryHost, EventsToAllOrOneWindowFailSeparately) {
  app.clear_log();
  // The overlay's emit failure affects only emit_to on overlay. A broadcast, logged under window
  // "*", still succeeds until "*" itself is made to fail.
  app.fail("overlay", "emit", "gone");
  EXPECT_TRUE(app.emit("pen", Json{{"kind", "clear"}}));
  Status s = app.emit_to("overlay", "pen", 1);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "gone");
  app.fail("*", "emit", "all gone");
  EXPECT_FALSE(app.emit("x", nullptr));
  const auto log = app.operations();
  // Three entries: the broadcast, the failed emit_to on overlay, and the failed broadcast.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].window, "*");
  EXPECT_EQ(log[0].args, Json::array({"pen", {{"kind", "clear"}}}));
  EXPECT_EQ(log[1].window, "overlay");
}

TEST_F(MemoryHost, OpenerRecordsAndCanFail) {
  EXPECT_TRUE(app.open_with_system("/Applications"));
  app.fail("*", "open_with_system", "no handler");
  EXPECT_EQ(app.open_with_system("x").error(), "no handler");
}

// Builds a channel reference in the shape that channel_from_arg reads from command args.
Json channel_ref(std::uint64_t id) { return Json{{"__kestovaChannel", id}}; }

TEST_F(MemoryHost, ChannelReferences) {
  // A window must announce a channel before channel_from_arg resolves it for that window.
  ASSERT_TRUE(app.channel_created("main", 7));
  auto ok = app.channel_from_arg(channel_ref(7), "main");
  ASSERT_TRUE(ok) << ok.error();
  const std::uint8_t bytes[] = {'K', 'V', 1};
  ASSERT_TRUE(ok.value()->send(bytes));
  // fail_channel makes later sends return the message; both sends are kept in channel_messages,
  // the second with its error.
  app.fail_channel(7, "closed");
  Status s = ok.value()->send(bytes);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "closed");
  const auto messages = app.channel_messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].channel, 7u);
  EXPECT_EQ(messages[0].window, "main");
  EXPECT_EQ(messages[0].bytes, (std::vector<std::uint8_t>{'K', 'V', 1}));
  EXPECT_EQ(messages[1].error, std::optional<std::string>("closed"));

  // Each wrong shape is refused: a string, id 0, an empty object, another key, an extra key beside
  // the reference key, and a string id.
  for (const Json& bad : {Json("x"), channel_ref(0), Json::object(), Json{{"channel", 7}},
                          Json{{"__kestovaChannel", 7}, {"other", 2}}, Json{{"__kestovaChannel", "7"}}}) {
    EXPECT_FALSE(app.channel_from_arg(bad, "main")) << bad;
  }
  EXPECT_FALSE(app.channel_from_arg(channel_ref(7), "nowhere"));
}

TEST_F(MemoryHost, AChannelThePageDidNotMakeIsRefused) {
  ASSERT_TRUE(app.channel_created("overlay", 3));
  // Channels belong to the page that announced them: main cannot use overlay's 3, and overlay
  // never announced 4.
  for (const auto& [from, id] : std::vector<std::pair<std::string, std::uint64_t>>{{"main", 3}, {"overlay", 4}}) {
    auto refused = app.channel_from_arg(channel_ref(id), from);
    ASSERT_FALSE(refused) << from << " " << id;
    EXPECT_EQ(refused.error(), "channel " + std::to_string(id) + " is not a channel of the calling page");
  }
  EXPECT_TRUE(app.channel_from_arg(channel_ref(3), "overlay"));
}

TEST_F(MemoryHost, AClosedChannelIsForgottenAndWhatIsSentOnItIsNotDelivered) {
  ASSERT_TRUE(app.channel_created("main", 2));
  auto channel = app.channel_from_arg(channel_ref(2), "main");
  ASSERT_TRUE(channel) << channel.error();
  const std::uint8_t b[] = {1};
  ASSERT_TRUE(channel.value()->send(b));
  // After channel_closed, a send on the still-held channel reports success but nothing is
  // recorded, and the id no longer resolves.
  app.channel_closed("main", 2);
  EXPECT_TRUE(channel.value()->send(b));
  EXPECT_EQ(app.channel_messages().size(), 1u);
  EXPECT_FALSE(app.channel_from_arg(channel_ref(2), "main"));
  // The closed channel no longer counts, so ids 1 to kMaxPageChannels all fit and the next one is
  // refused with the bound's text.
  for (std::uint32_t id = 1; id <= kMaxPageChannels; ++id) ASSERT_TRUE(app.channel_created("main", id));
  EXPECT_EQ(app.channel_created("main", kMaxPageChannels + 1).error(),
            "a page holds at most 256 channels open at once");
}

TEST_F(MemoryHost, ChannelOutlivesTheAppAndSendsFromOtherThreads) {
  std::shared_ptr<FrameChannel> channel;
  {
    MemoryApp local{config::windows(), StateRegistry{}};
    ASSERT_TRUE(local.channel_created("main", 1));
    // The channel is a shared_ptr kept beyond the MemoryApp's scope, while a second thread sends
    // on it as the main thread drives window operations.
    channel = local.channel_from_arg(channel_ref(1), "main").value();
    std::thread sender([&] {
      const std::uint8_t b[] = {1};
      for (int i = 0; i < 100; ++i) (void)channel->send(b);
    });
    for (int i = 0; i < 100; ++i) (void)local.get_window("main")->show();
    sender.join();
    EXPECT_EQ(local.channel_messages().size(), 100u);
    // 103 is the three create entries from construction plus 100 show calls; sends are kept apart
    // in channel_messages.
    EXPECT_EQ(local.operations().size(), 103u);
  }
  const std::uint8_t b[] = {2};
  EXPECT_TRUE(channel->send(b)) << "a stream thread may still hold the channel";
}

TEST_F(MemoryHost, CallsWithoutHandlerAreNotFound) {
  // Without a command handler the call is still answered, as a failure carrying a not-found text.
  auto r = app.call("anything", Json::object());
  EXPECT_TRUE(r.answered);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "Command anything not found");
}

TEST_F(MemoryHost, DeepLinkHandlerAndSecondStartCallback) {
  std::vector<std::string> got;
  app.deep_link_on_open_url([&](const UrlList& urls) { got = urls; });
  app.open_urls({"kestova://a"});
  EXPECT_EQ(got, std::vector<std::string>{"kestova://a"});
  std::string cwd;
  app.set_second_instance_callback([&](App&, const std::vector<std::string>& args, const std::string& dir) {
    got = args;
    cwd = dir;
  });
  app.second_start({"x", "y"}, "/d");
  EXPECT_EQ(got, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(cwd, "/d");
  // Raw bytes are decoded as the real host decodes them.
  app.second_start({"\xE2\x82X"}, "/\xFF");
  // Each ill-formed piece in an argument and in the working directory becomes one replacement
  // before the callback sees it.
  EXPECT_EQ(got, (std::vector<std::string>{"\xEF\xBF\xBDX"}));
  EXPECT_EQ(cwd, "/\xEF\xBF\xBD");
}

// What the host does with a callback that throws: table rows for a
// std::exception and for something else.
struct Thrown {
  const char* name;
  std::function<void()> raise;
  std::string text;
};

// The lambdas below capture nothing, so they reach the row through GetParam() to throw and to
// build the expected text.
class ThrowingCallback : public MemoryHost, public ::testing::WithParamInterface<Thrown> {};

TEST_P(ThrowingCallback, ACommandIsAnsweredAsAFailureWithOneLine) {
  // The throw is caught: stderr gets exactly one line "command <name>: <text>", and the call is
  // answered as not ok with that text.
  app.set_command_handler([](CommandCall&) -> bool {
    GetParam().raise();
    return true;
  });
  ::testing::internal::CaptureStderr();
  const CallResult r = app.call("boom", Json::object());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "command boom: " + GetParam().text + "\n");
  EXPECT_TRUE(r.answered);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, GetParam().text);
}

TEST_P(ThrowingCallback, ASecondStartAndALinkWriteOneLineEach) {
  app.set_second_instance_callback(
      [](App&, const std::vector<std::string>&, const std::string&) { GetParam().raise(); });
  app.deep_link_on_open_url([](const UrlList&) { GetParam().raise(); });
  ::testing::internal::CaptureStderr();
  // Each throwing callback writes one tagged line to stderr, and the deep-link call still runs
  // after the second-start callback has thrown.
  app.second_start({"x"}, "/");
  app.open_urls({"kestova://a"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "second instance: " + GetParam().text + "\ndeep link: " + GetParam().text + "\n");
}

TEST_P(ThrowingCallback, ASetupHookFailsTheRun) {
  AppSpec spec;
  spec.setup = [](App&) -> Status {
    GetParam().raise();
    return {};
  };
  // A throwing setup hook makes run fail, with the setup prefix before the exception's text.
  MemoryRuntime runtime({});
  Status s = runtime.run(std::move(spec), Context{config::builtin_config(), {}});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "failed to set up the application: " + GetParam().text);
}

// A throw of something other than a std::exception has no message of its own, so a fixed text is
// expected for it.
INSTANTIATE_TEST_SUITE_P(Exceptions, ThrowingCallback,
                         ::testing::Values(Thrown{"std_exception", [] { throw std::runtime_error("bad state"); },
                                                  "bad state"},
                                           Thrown{"other", [] { throw 42; }, "an exception that is no std::exception"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a spec with the single-instance, opener and deep-link plugins that the runtime tests rely
// on, plus the given setup hook.
AppSpec spec_with(SetupHook setup) {
  AppSpec spec;
  spec.plugins = {SingleInstancePlugin{}, OpenerPlugin{}, DeepLinkPlugin{}};
  spec.setup = std::move(setup);
  return spec;
}

Context context() { return Context{config::builtin_config(), {}}; }

TEST(MemoryRuntime, CreatesWindowsThenRunsSetupThenTheLoop) {
  std::vector<std::string> order;
  RuntimeOptions options;
  options.args = {"kestova://a", "-v"};
  options.on_created = [&](MemoryApp& app) { order.push_back("created:" + std::to_string(app.operations().size())); };
  options.event_loop = [&](MemoryApp& app) { order.push_back("loop:" + std::to_string(app.operations().size())); };
  MemoryRuntime runtime(options);
  Status s = runtime.run(spec_with([&](App& app) {
                           auto links = app.deep_link_current();
                           order.push_back("setup:" + links.value()->front());
                           return Status{};
                         }),
                         context());
  ASSERT_TRUE(s);
  // The order shows windows are created while the log is still empty (0), setup then sees the
  // first argument as the current deep link, and the loop starts after three create entries.
  EXPECT_EQ(order, (std::vector<std::string>{"created:0", "setup:kestova://a", "loop:3"}));
}

TEST(MemoryRuntime, AnotherInstanceGetsTheArgumentsAndNoWindowIsMade) {
  RuntimeOptions options;
  options.args = {"kestova://a"};
  options.cwd = "/w";
  // With another instance running, run hands args and cwd to forward and returns success without
  // creating any window.
  options.another_instance_running = true;
  std::vector<std::string> forwarded;
  options.forward = [&](const std::vector<std::string>& args, const std::string& cwd) {
    forwarded = args;
    forwarded.push_back(cwd);
  };
  bool created = false;
  options.on_created = [&](MemoryApp&) { created = true; };
  MemoryRuntime runtime(options);
  ASSERT_TRUE(runtime.run(spec_with(nullptr), context()));
  EXPECT_EQ(forwarded, (std::vector<std::string>{"kestova://a", "/w"}));
  EXPECT_FALSE(created);
}

TEST(MemoryRuntime, SetupFailureAndDoubleRegistrationAreErrors) {
  MemoryRuntime runtime({});
  Status s = runtime.run(spec_with([](App&) -> Status { return error("bad hook"); }), context());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "failed to set up the application: bad hook");

  AppSpec spec = spec_with(nullptr);
  // states.manage keeps one value per type: a second manage<int> fails and the first value stays.
  ASSERT_TRUE(spec.states.manage<int>(1));
  Status twice = spec.states.manage<int>(2);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "state for type 'int' is already being managed");
  EXPECT_EQ(spec.states.get<int>(), 1) << "the first value stays";
  spec.state_errors.push_back(twice.error());
  // A spec carrying a state error fails run with that same error text.
  EXPECT_EQ(runtime.run(std::move(spec), context()).error(), twice.error());
}

// Registers a restart handler that prints its first argument, then restarts; the death test
// expects that line and exit code 0.
void restart_once() {
  MemoryApp app{config::windows(), StateRegistry{}};
  app.set_restart_handler(
      [](const std::vector<std::string>& args) { std::fprintf(stderr, "restart with %s\n", args.at(0).c_str()); },
      {"kestova://x"});
  app.restart();
}

TEST(MemoryHostDeathTest, RestartHandsOverTheCommandLineAndEnds) {
  EXPECT_EXIT(restart_once(), ::testing::ExitedWithCode(0), "restart with kestova://x");
}

}  // namespace
}  // namespace kestova::host::memory
