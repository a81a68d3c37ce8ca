// Start-up: the assembled application, the context thread and the exit
// paths (101 on failures, 0 at exit and for a second instance).
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <thread>
#include <variant>

#include "app/join_ticket.h"
#include "app/run.h"
#include "capture/frame_buffer.h"
#include "capture/input_target.h"
#include "host/memory/memory_runtime.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_system.h"
#include "platform/platform.h"
#include "stream/stream_control.h"

namespace kestova {
namespace {

// The plugins must come in this order: single-instance first, with its second-instance callback
// set, then the opener, which opens JS links on click, then deep link; the command handler and
// setup hook must also be set.
TEST(Assembly, PluginsInOrder) {
  host::Builder b = assemble_app(platform::fake::make_fake_services());
  const auto& plugins = b.spec().plugins;
  ASSERT_EQ(plugins.size(), 3u);
  const auto* single = std::get_if<host::SingleInstancePlugin>(&plugins[0]);
  ASSERT_NE(single, nullptr);
  EXPECT_TRUE(static_cast<bool>(single->on_second_instance));
  const auto* opener = std::get_if<host::OpenerPlugin>(&plugins[1]);
  ASSERT_NE(opener, nullptr);
  EXPECT_TRUE(opener->open_js_links_on_click);
  EXPECT_TRUE(std::holds_alternative<host::DeepLinkPlugin>(plugins[2]));
  EXPECT_TRUE(static_cast<bool>(b.spec().command_handler));
  EXPECT_TRUE(static_cast<bool>(b.spec().setup));
}

// Expects exactly five managed states and no recorded registration errors, then checks each
// state's initial value in turn.
TEST(Assembly, FiveManagedStatesWithInitialValues) {
  const platform::Services services = platform::fake::make_fake_services();
  host::Builder b = assemble_app(services);
  const auto& states = b.spec().states;
  EXPECT_EQ(states.size(), 5u);
  EXPECT_TRUE(b.spec().state_errors.empty());

  ASSERT_NE(states.try_get<JoinTicket>(), nullptr);
  // The ticket slot starts empty, so a take before any link gives nothing.
  EXPECT_FALSE(states.get<JoinTicket>().ticket.copy().has_value());

  ASSERT_NE(states.try_get<FrameBuffer>(), nullptr);
  const FrameBufferState fb = states.get<FrameBuffer>().shared->copy();
  EXPECT_TRUE(fb.bytes.empty());
  EXPECT_EQ(fb.width, 0u);
  EXPECT_EQ(fb.height, 0u);
  EXPECT_EQ(fb.sequence, 0u);
  EXPECT_EQ(fb.generation, 0u);
  EXPECT_EQ(fb.monitor, 0xFFFFFFFFu);
  EXPECT_FALSE(fb.running);

  ASSERT_NE(states.try_get<InputTarget>(), nullptr);
  // An empty area is the uncaptured case; the overlay tests show that show_overlay then looks the
  // monitor id up instead.
  EXPECT_FALSE(states.get<InputTarget>().area.copy().has_value()) << "the whole virtual desktop";

  ASSERT_NE(states.try_get<platform::Services>(), nullptr);
  EXPECT_EQ(states.get<platform::Services>().display, services.display) << "the services given, not copies";
  EXPECT_EQ(states.get<platform::Services>().system, services.system);

  ASSERT_NE(states.try_get<SharedStreamControl>(), nullptr);
  const SharedStreamControl& control = states.get<SharedStreamControl>();
  // SharedStreamControl is a shared_ptr, so try_get can succeed while the pointer is null; this
  // check has to come before the atomic loads below.
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->generation.load(), 0u);
  EXPECT_EQ(control->in_flight.load(), 0);
  EXPECT_FALSE(control->congested.load());
  EXPECT_FALSE(control->keyframe_requested.load());
}

// A duplicate manage call does not fail at once: it only records one state error, and
// check_state_registrations later turns that error into exit code 101 with a message naming the
// type.
TEST(AssemblyDeathTest, SecondRegistrationIsFatal) {
  host::Builder b = assemble_app(platform::fake::make_fake_services());
  b.manage<JoinTicket>();
  ASSERT_EQ(b.spec().state_errors.size(), 1u);
  EXPECT_EXIT(check_state_registrations(b.spec()), ::testing::ExitedWithCode(101),
              "state for type 'kestova::JoinTicket' is already being managed");
}

// The message names the alias's underlying type, std::shared_ptr<kestova::StreamControl>, not
// SharedStreamControl.
TEST(AssemblyDeathTest, SecondRegistrationOfTheSharedControlNamesItsType) {
  host::Builder b = assemble_app(platform::fake::make_fake_services());
  b.manage<SharedStreamControl>(std::make_shared<StreamControl>());
  EXPECT_EXIT(check_state_registrations(b.spec()), ::testing::ExitedWithCode(101),
              "state for type 'std::shared_ptr<kestova::StreamControl>' is already being managed");
}

// The fake process services: the thread asked for is recorded.
class ContextThread : public ::testing::Test {
 protected:
  // The cast gives the tests the fake's thread log and its refusal switch; it depends on
  // make_fake_services supplying a FakeSystem, otherwise system() dereferences null.
  ContextThread() { system_ = std::dynamic_pointer_cast<platform::fake::FakeSystem>(services_.system); }
  // Clearing the asset source here keeps a source set by one test from reaching the next one.
  ~ContextThread() override { set_asset_source(nullptr); }

  const platform::Services services_ = platform::fake::make_fake_services();
  platform::fake::FakeSystem& system() { return *system_; }

 private:
  std::shared_ptr<platform::fake::FakeSystem> system_;
};

// The asset source must run on a thread other than the caller's; the fake logs exactly one thread
// request, with the 8 MiB stack and the thread name, and the configuration arrives with its three
// windows and main first.
TEST_F(ContextThread, BuildsConfigurationAndAssetsOnItsOwnBigThread) {
  const auto caller = std::this_thread::get_id();
  std::thread::id builder_thread;
  // Records which thread ran the source, for the comparison with the caller below.
  set_asset_source([&]() -> Result<AssetMap> {
    builder_thread = std::this_thread::get_id();
    AssetMap assets;
    assets["/index.html"] = host::Asset{"text/html", {1, 2, 3}};
    return assets;
  });
  host::Context context = build_context_on_thread(services_);
  EXPECT_NE(builder_thread, caller);
  EXPECT_EQ(system().threads(),
            (std::vector<platform::fake::ThreadRequest>{{kContextThreadStack, "generated-app-context"}}));
  // 8 × 1,048,576 = 8,388,608 bytes, the "8MiB" quoted in the thread-failure message.
  EXPECT_EQ(kContextThreadStack, 8u * 1048576u);
  ASSERT_EQ(context.config.windows.size(), 3u);
  EXPECT_EQ(context.config.windows[0].label, "main");
  EXPECT_EQ(context.config.identity.identifier, "com.kestova.agent");
  ASSERT_EQ(context.assets.count("/index.html"), 1u);
  // The bytes given as the Asset's second field are read back unchanged as brotli_bytes.
  EXPECT_EQ(context.assets["/index.html"].brotli_bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

// With no source set, the context has no assets but still carries the configuration, here the
// single deep-link scheme "kestova".
TEST_F(ContextThread, WithoutSourceThereAreNoAssets) {
  host::Context context = build_context_on_thread(services_);
  EXPECT_TRUE(context.assets.empty());
  EXPECT_EQ(context.config.deep_link_schemes, std::vector<std::string>{"kestova"});
}

using ContextThreadDeathTest = ContextThread;

// An error result from the source ends the process with 101 and the fixed creation-failure text;
// the death test runs the call in a child process, so the exit does not end the suite.
TEST_F(ContextThreadDeathTest, FailingSourceEndsAtOnceWith101) {
  set_asset_source([]() -> Result<AssetMap> { return error("corrupt table"); });
  EXPECT_EXIT(build_context_on_thread(services_), ::testing::ExitedWithCode(101),
              "the generated application context failed during creation");
}

// A thrown exception is handled like an error result, with the same exit code and message.
TEST_F(ContextThreadDeathTest, ThrowingSourceEndsAtOnceWith101) {
  set_asset_source([]() -> Result<AssetMap> { throw std::runtime_error("bad"); });
  EXPECT_EXIT(build_context_on_thread(services_), ::testing::ExitedWithCode(101),
              "the generated application context failed during creation");
}

// The fake refuses to start threads and reports the given OS text; the regex is anchored with ^
// and $ so stderr must be exactly this one line, with the parentheses escaped.
TEST_F(ContextThreadDeathTest, ThreadThatCannotStartEndsWith101) {
  system().refuse_threads("Resource temporarily unavailable (os error 11)");
  EXPECT_EXIT(build_context_on_thread(services_), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: Resource temporarily unavailable \\(os "
              "error 11\\)\n$");
}

// Runs the whole app on the memory runtime with a start link whose ticket is 24 characters; the
// event loop takes the ticket through the command and prints the operation count and the ticket
// for the death test to match.
void run_normally() {
  const platform::Services services = platform::fake::make_fake_services();
  platform::install(services);  // for the input and capture reads
  host::memory::RuntimeOptions options;
  options.args = {"kestova://join?t=ABCDEFGHIJKLMNOPQRSTUVWX"};
  options.event_loop = [](host::memory::MemoryApp& app) {
    auto r = app.call("take_join_ticket", Json::object());
    // dump() gives the JSON text, so the ticket is printed inside quotes.
    std::fprintf(stderr, "windows=%zu ticket=%s\n", app.operations().size(), r.value.dump().c_str());
  };
  host::memory::set_runtime_options(std::move(options));
  run(services);
}

// Simulates a second start: the runtime reports another instance, so the two args and the cwd go
// to forward.
void run_as_second_instance() {
  const platform::Services services = platform::fake::make_fake_services();
  platform::install(services);  // for the input and capture reads
  host::memory::RuntimeOptions options;
  options.args = {"kestova://join?t=x", "--flag"};
  options.cwd = "/somewhere";
  options.another_instance_running = true;
  options.forward = [](const std::vector<std::string>& args, const std::string& cwd) {
    std::fprintf(stderr, "forwarded %zu from %s\n", args.size(), cwd.c_str());
  };
  // This line would break the anchored regex of the test below, so that test fails if any window
  // is created.
  options.on_created = [](host::memory::MemoryApp&) { std::fprintf(stderr, "a window was created\n"); };
  host::memory::set_runtime_options(std::move(options));
  run(services);
}

// The failing asset source must end run with 101 before on_created could print; the anchored regex
// allows no other line.
void run_with_failing_context() {
  const platform::Services services = platform::fake::make_fake_services();
  platform::install(services);  // for the input and capture reads
  host::memory::RuntimeOptions options;
  options.on_created = [](host::memory::MemoryApp&) { std::fprintf(stderr, "a window was created\n"); };
  host::memory::set_runtime_options(std::move(options));
  set_asset_source([]() -> Result<AssetMap> { return error("x"); });
  run(services);
}

// Exit code 0 follows the event loop's return, and "windows=3" shows that the setup hook added no
// operation after the three creations.
TEST(RunDeathTest, NormalExitIsZeroAndWindowsPrecedeTheSetupHook) {
  // The three creations are the only operations: the start link's ticket is
  // stored without an event.
  EXPECT_EXIT(run_normally(), ::testing::ExitedWithCode(0), "windows=3 ticket=\"ABCDEFGHIJKLMNOPQRSTUVWX\"");
}

// Both args are forwarded unchanged with the runtime's cwd, and the process exits with 0.
TEST(RunDeathTest, AnotherInstanceHandsOverAndExitsZero) {
  EXPECT_EXIT(run_as_second_instance(), ::testing::ExitedWithCode(0), "^forwarded 2 from /somewhere\n$");
}

// The source's error text, "x", is appended after a colon to the fixed message.
TEST(RunDeathTest, ContextFailureExits101BeforeAnyWindow) {
  EXPECT_EXIT(run_with_failing_context(), ::testing::ExitedWithCode(101),
              "^the generated application context failed during creation: x\n$");
}

}  // namespace
}  // namespace kestova
