// The overlay, chat-card and main-window commands on the memory host: order
// of operations, the failing step's text with earlier steps kept, dropped
// failures, geometry.
#include "app/window_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_fixture.h"
#include "capture/input_target.h"

namespace kestova {
namespace {

using Ops = std::vector<std::string>;

// Fixture that calls show_overlay with a scripted monitor lookup instead of the real monitor list.
class Overlay : public testing::AgentFixture {
 protected:
  // The app's managed InputTarget; setting its area simulates a captured monitor.
  InputTarget& target() { return app().state<InputTarget>(); }
  // Looks the monitor up in the rectangle the case scripts, and records the
  // ids it was asked for.
  Status show(std::uint32_t id) {
    return show_overlay(app(), target(), id, [this](std::uint32_t asked) {
      looked_up.push_back(asked);
      return scripted_rect;
    });
  }
  // Ids in call order; empty means show_overlay never called the lookup.
  std::vector<std::uint32_t> looked_up;
  // Returned on every lookup; left at its default, as in the unknown-monitor case, it makes
  // show_overlay report that the monitor cannot be found.
  TargetArea scripted_rect;
};

// The five overlay steps in the order expected: cursor pass-through, position, size, always on
// top, show.
Ops overlay_steps(int x, int y, unsigned w, unsigned h) {
  return {"overlay set_ignore_cursor_events [true]",
          "overlay set_position [" + std::to_string(x) + "," + std::to_string(y) + "]",
          "overlay set_size [" + std::to_string(w) + "," + std::to_string(h) + "]", "overlay set_always_on_top [true]",
          "overlay show []"};
}

// A captured area is used directly and the lookup is never called, even though an id is passed.
TEST_F(Overlay, PrefersTheCapturedMonitorOverMonitorId) {
  target().area.replace(MonitorRect{1920, 0, 2560, 1440});
  scripted_rect = MonitorRect{0, 0, 1920, 1080};
  ASSERT_TRUE(show(0));
  EXPECT_TRUE(looked_up.empty()) << "monitorId is not used while a monitor is captured";
  EXPECT_EQ(ops(), overlay_steps(1920, 0, 2560, 1440));
  const auto* s = app().window_state("overlay");
  EXPECT_TRUE(s->visible);
  EXPECT_TRUE(s->ignore_cursor_events);
  EXPECT_TRUE(s->always_on_top);
}

// With no capture the id is looked up, and a negative origin is passed on unchanged.
TEST_F(Overlay, LooksUpMonitorIdOnTheWholeDesktop) {
  scripted_rect = MonitorRect{-1920, -300, 1920, 1080};
  ASSERT_TRUE(show(3));
  EXPECT_EQ(looked_up, std::vector<std::uint32_t>{3});
  EXPECT_EQ(ops(), overlay_steps(-1920, -300, 1920, 1080)) << "negative origins are kept";
}

// Width and height are raised to at least 1, so 0×0 becomes 1×1.
TEST_F(Overlay, ZeroSizeMonitorGivesOnePixel) {
  target().area.replace(MonitorRect{100, 50, 0, 0});
  ASSERT_TRUE(show(0));
  EXPECT_EQ(ops(), overlay_steps(100, 50, 1, 1));
}

// A width of -5 becomes 1 while the height of 768 is kept.
TEST_F(Overlay, NegativeSizeIsTakenAsOnePixel) {
  target().area.replace(MonitorRect{0, 0, -5, 768});
  ASSERT_TRUE(show(0));
  EXPECT_EQ(ops(), overlay_steps(0, 0, 1, 768));
}

// The lookup comes before any window step, so an unknown id logs nothing; the same error after the
// overlay window is removed shows the monitor check runs before the window check.
TEST_F(Overlay, UnknownMonitorIsCheckedBeforeTheWindow) {
  Status s = show(9);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "모니터를 찾을 수 없습니다.");
  EXPECT_EQ(looked_up, std::vector<std::uint32_t>{9});
  EXPECT_TRUE(ops().empty());
  app().remove_window("overlay");
  EXPECT_EQ(show(9).error(), "모니터를 찾을 수 없습니다.");
}

// With a known area but no overlay window, the window-not-ready text is returned.
TEST_F(Overlay, MissingWindow) {
  target().area.replace(MonitorRect{0, 0, 800, 600});
  app().remove_window("overlay");
  EXPECT_EQ(show(0).error(), "표시 창이 준비되지 않았습니다.");
}

// Each show repeats all five steps with the new geometry, even though the overlay is already
// visible.
TEST_F(Overlay, RepeatedShowMovesAndStaysShown) {
  target().area.replace(MonitorRect{0, 0, 800, 600});
  ASSERT_TRUE(show(0));
  target().area.replace(MonitorRect{800, 0, 1024, 768});
  ASSERT_TRUE(show(0));
  Ops expected = overlay_steps(0, 0, 800, 600);
  Ops second = overlay_steps(800, 0, 1024, 768);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(ops(), expected);
  EXPECT_TRUE(app().window_state("overlay")->visible);
}

// op is the window method to fail; text is the error prefix put before the failure's own text.
struct FailingStep {
  const char* op;
  const char* text;
};

class OverlayStepFailure : public Overlay, public ::testing::WithParamInterface<FailingStep> {};

// The error is the step's prefix plus "boom"; earlier steps stay in the log, the failing one is
// marked and later ones never run.
TEST_P(OverlayStepFailure, AnswersTheTemplateAndKeepsEarlierSteps) {
  const auto& c = GetParam();
  target().area.replace(MonitorRect{10, 20, 300, 400});
  app().fail("overlay", c.op, "boom");
  Status s = show(0);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), std::string(c.text) + "boom");
  const Ops all = overlay_steps(10, 20, 300, 400);
  Ops expected;
  for (const auto& line : all) {
    // The trailing space makes the match cover the whole method name, not a longer name beginning
    // with it.
    const bool failing = line.starts_with(std::string("overlay ") + c.op + " ");
    expected.push_back(failing ? line + " !boom" : line);
    if (failing) break;
  }
  EXPECT_EQ(ops(), expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, OverlayStepFailure,
                         ::testing::Values(FailingStep{"set_ignore_cursor_events", "마우스 통과 설정 실패: "},
                                           FailingStep{"set_position", "위치 지정 실패: "},
                                           FailingStep{"set_size", "크기 지정 실패: "},
                                           FailingStep{"set_always_on_top", "항상 위 설정 실패: "},
                                           FailingStep{"show", "표시 실패: "}),
                         [](const auto& info) { return std::string(info.param.op); });

// Through the dispatcher, monitorId 1 selects the second entry of the fake display's monitor list,
// at -1280,-200.
TEST_F(Overlay, ThroughTheDispatcherUsesTheMonitorList) {
  platform::fake::FakeMonitor left;
  left.left = -1280;
  left.top = -200;
  left.width = 1280;
  left.height = 1024;
  left.device = "\\\\.\\DISPLAY2";
  display().set_monitors({platform::fake::FakeMonitor{}, left});
  auto r = app().call("show_overlay", Json{{"monitorId", 1}});
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(ops(), overlay_steps(-1280, -200, 1280, 1024));
}

// Every hide emits a pen clear event before hiding, even when the overlay is already hidden.
TEST_F(Overlay, HideClearsTheDrawingBeforeHiding) {
  target().area.replace(MonitorRect{0, 0, 800, 600});
  ASSERT_TRUE(show(0));
  app().clear_log();
  hide_overlay(app());
  hide_overlay(app());
  EXPECT_EQ(ops(), (Ops{"* emit [\"pen\",{\"kind\":\"clear\"}]", "overlay hide []",
                        "* emit [\"pen\",{\"kind\":\"clear\"}]", "overlay hide []"}));
  EXPECT_FALSE(app().window_state("overlay")->visible);
}

// Both failures are dropped and the call answers ok with null; with no overlay window even the pen
// event is skipped.
TEST_F(Overlay, HideDropsFailuresAndSkipsAMissingWindow) {
  app().fail("*", "emit", "e1");
  app().fail("overlay", "hide", "e2");
  auto r = app().call("hide_overlay", Json::object());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, nullptr);
  EXPECT_EQ(ops(), (Ops{"* emit [\"pen\",{\"kind\":\"clear\"}] !e1", "overlay hide [] !e2"}));
  app().clear_log();
  app().remove_window("overlay");
  EXPECT_TRUE(app().call("hide_overlay", Json::object()).ok);
  EXPECT_TRUE(ops().empty()) << "no pen event without the overlay window";
}

// Fixture that sets the primary screen to 1920×1080 through the system metrics.
class ChatCard : public testing::AgentFixture {
 protected:
  ChatCard() { screen(1920, 1080); }
  void screen(int w, int h) {
    display().set_system_metric(platform::SM_CXSCREEN, w);
    display().set_system_metric(platform::SM_CYSCREEN, h);
  }
};

// The card is always resized to 360×128 after the event carrying its text.
Ops card_steps(const std::string& text_json, int x, int y) {
  return {"* emit [\"chat-toast\"," + text_json + "]", "chat-toast set_size [360,128]",
          "chat-toast set_position [" + std::to_string(x) + "," + std::to_string(y) + "]",
          "chat-toast set_always_on_top [true]", "chat-toast show []"};
}

// After the card is shown, main is asked for critical attention and given the new-chat title.
Ops with_main_marked(Ops ops) {
  ops.push_back("main request_user_attention [\"critical\"]");
  ops.push_back("main set_title [\"Kestova — 새 채팅\"]");
  return ops;
}

// The position keeps the card 16 pixels from the right and 48 from the bottom: 1920 - 360 - 16 =
// 1544 and 1080 - 128 - 48 = 904.
TEST_F(ChatCard, ShowsInTheBottomRightCornerAndMarksMain) {
  ASSERT_TRUE(show_chat_toast(app(), services(), "hello"));
  EXPECT_EQ(ops(), with_main_marked(card_steps("\"hello\"", 1544, 904)));
  EXPECT_TRUE(app().window_state("chat-toast")->visible);
  EXPECT_EQ(app().window_state("main")->title, "Kestova — 새 채팅");
  EXPECT_EQ(app().window_state("main")->attention, host::Attention::Critical);
}

// 1280 - 376 = 904 and 720 - 176 = 544.
TEST_F(ChatCard, PositionFollowsThePrimaryScreen) {
  screen(1280, 720);
  ASSERT_TRUE(show_chat_toast(app(), services(), ""));
  EXPECT_EQ(ops(), with_main_marked(card_steps("\"\"", 904, 544)));
}

// With no display service the screen reads as 0×0, giving -376,-176; the off-screen position is
// used as is.
TEST_F(ChatCard, WithoutDisplayServiceTheScreenIsZero) {
  ASSERT_TRUE(show_chat_toast(app(), platform::Services{}, "x"));
  EXPECT_EQ(ops(), with_main_marked(card_steps("\"x\"", -376, -176)));
}

// A second show repeats all seven steps with the new text.
TEST_F(ChatCard, SecondShowSendsTheNewTextAndPlacesAgain) {
  ASSERT_TRUE(show_chat_toast(app(), services(), "one"));
  ASSERT_TRUE(show_chat_toast(app(), services(), "two"));
  Ops expected = with_main_marked(card_steps("\"one\"", 1544, 904));
  Ops second = with_main_marked(card_steps("\"two\"", 1544, 904));
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(ops(), expected);
  EXPECT_EQ(app().window_state("main")->title, "Kestova — 새 채팅");
}

struct CutCase {
  const char* label;
  std::string text;
  std::string sent;
};

// Concatenates unit n times; with n of zero or less the result is empty.
std::string repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

class ChatCardCut : public ChatCard, public ::testing::WithParamInterface<CutCase> {};

// Reads the emitted text from the first logged operation, which must be the chat-toast emit.
TEST_P(ChatCardCut, SendsAtMostEightyCodePoints) {
  const auto& c = GetParam();
  ASSERT_TRUE(show_chat_toast(app(), services(), c.text));
  const auto log = app().operations();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].op, "emit");
  EXPECT_EQ(log[0].args[0], "chat-toast");
  EXPECT_EQ(log[0].args[1], c.sent);
}

// The cut is at 80 code points: 41 copies of "a한" are 82 and keep 40 pairs; " a\nb\t" is 5 code
// points, so 75 x follow.
INSTANTIATE_TEST_SUITE_P(Texts, ChatCardCut,
                         ::testing::Values(CutCase{"ascii_100", repeat("a", 100), repeat("a", 80)},
                                           CutCase{"ascii_80", repeat("b", 80), repeat("b", 80)},
                                           CutCase{"ascii_79", repeat("c", 79), repeat("c", 79)},
                                           CutCase{"korean_100", repeat("한", 100), repeat("한", 80)},
                                           CutCase{"emoji_81", repeat("😀", 81), repeat("😀", 80)},
                                           CutCase{"mixed", repeat("a한", 41), repeat("a한", 40)},
                                           CutCase{"blanks_and_breaks_kept", " a\nb\t" + repeat("x", 90),
                                                   " a\nb\t" + repeat("x", 75)},
                                           CutCase{"empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.label); });

// The missing card is detected before any step, including the event.
TEST_F(ChatCard, MissingCardChangesNothing) {
  app().remove_window("chat-toast");
  Status s = show_chat_toast(app(), services(), "hi");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "알림 창이 준비되지 않았습니다.");
  EXPECT_TRUE(ops().empty());
}

// Without main the card is still shown and no error is returned; only the main steps are absent.
TEST_F(ChatCard, MissingMainStillShowsTheCard) {
  app().remove_window("main");
  ASSERT_TRUE(show_chat_toast(app(), services(), "hi"));
  EXPECT_EQ(ops(), card_steps("\"hi\"", 1544, 904));
}

// Failures of the event and of main's steps are dropped: the card steps still run after a failed
// emit and the call answers ok.
TEST_F(ChatCard, DroppedFailuresOfEventAndMain) {
  app().fail("*", "emit", "e0");
  app().fail("main", "request_user_attention", "e1");
  app().fail("main", "set_title", "e2");
  auto r = app().call("show_chat_toast", Json{{"text", "hi"}});
  EXPECT_TRUE(r.ok);
  Ops expected = card_steps("\"hi\"", 1544, 904);
  expected[0] += " !e0";
  expected.push_back("main request_user_attention [\"critical\"] !e1");
  expected.push_back("main set_title [\"Kestova — 새 채팅\"] !e2");
  EXPECT_EQ(ops(), expected);
}

class ChatCardStepFailure : public ChatCard, public ::testing::WithParamInterface<FailingStep> {};

// A failing card step returns its prefix plus "boom" and stops there, so main keeps its creation
// title.
TEST_P(ChatCardStepFailure, AnswersTheTemplateAndLeavesMainAlone) {
  const auto& c = GetParam();
  app().fail("chat-toast", c.op, "boom");
  Status s = show_chat_toast(app(), services(), "hi");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), std::string(c.text) + "boom");
  Ops expected;
  for (const auto& line : card_steps("\"hi\"", 1544, 904)) {
    const bool failing = line.starts_with(std::string("chat-toast ") + c.op + " ");
    expected.push_back(failing ? line + " !boom" : line);
    if (failing) break;
  }
  EXPECT_EQ(ops(), expected);
  EXPECT_EQ(app().window_state("main")->title, "Kestova — 고객 에이전트");
}

INSTANTIATE_TEST_SUITE_P(Steps, ChatCardStepFailure,
                         ::testing::Values(FailingStep{"set_size", "알림 크기 실패: "},
                                           FailingStep{"set_position", "알림 위치 실패: "},
                                           FailingStep{"set_always_on_top", "알림 항상 위 실패: "},
                                           FailingStep{"show", "알림 표시 실패: "}),
                         [](const auto& info) { return std::string(info.param.op); });

// The three hide steps, in order.
const Ops kHide = {"chat-toast hide []", "main set_title [\"Kestova — 고객 에이전트\"]",
                   "main request_user_attention [null]"};

// Each hide repeats all three steps, restoring the title main had at creation and clearing its
// attention request.
TEST_F(ChatCard, HideRestoresTitleAndCancelsAttentionEveryTime) {
  ASSERT_TRUE(show_chat_toast(app(), services(), "hi"));
  app().clear_log();
  hide_chat_toast(app());
  hide_chat_toast(app());
  Ops expected = kHide;
  expected.insert(expected.end(), kHide.begin(), kHide.end());
  EXPECT_EQ(ops(), expected);
  const auto* main = app().window_state("main");
  EXPECT_EQ(main->title, "Kestova — 고객 에이전트");
  EXPECT_EQ(main->title, config::windows()[0].title) << "the title at creation";
  EXPECT_FALSE(main->attention.has_value());
  EXPECT_FALSE(app().window_state("chat-toast")->visible);
}

// All three failures are dropped; with the card window removed, the two main steps still run.
TEST_F(ChatCard, HideNeverFails) {
  app().fail("chat-toast", "hide", "e1");
  app().fail("main", "set_title", "e2");
  app().fail("main", "request_user_attention", "e3");
  auto r = app().call("hide_chat_toast", Json::object());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(ops(), (Ops{kHide[0] + " !e1", kHide[1] + " !e2", kHide[2] + " !e3"}));
  app().clear_log();
  app().remove_window("chat-toast");
  EXPECT_TRUE(app().call("hide_chat_toast", Json::object()).ok);
  EXPECT_EQ(ops(), (Ops{kHide[1] + " !e2", kHide[2] + " !e3"}));
}

// The call comes from the chat-toast window; it hides the card with all of kHide first, then
// unminimizes and focuses main.
TEST_F(ChatCard, OpenMainRestoresAndFocusesAMinimizedMain) {
  ASSERT_TRUE(show_chat_toast(app(), services(), "hi"));
  app().window_state("main")->minimized = true;
  app().window_state("main")->focused = false;
  app().clear_log();
  auto r = app().call("open_main_from_toast", Json::object(), "chat-toast");
  ASSERT_TRUE(r.ok) << r.value;
  Ops expected = kHide;
  expected.push_back("main unminimize []");
  expected.push_back("main set_focus []");
  EXPECT_EQ(ops(), expected);
  const auto* main = app().window_state("main");
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);
  EXPECT_EQ(main->title, "Kestova — 고객 에이전트");
}

// The unminimize failure is dropped but the set_focus failure is returned with its prefix; without
// main, only the card hide runs before the error.
TEST_F(ChatCard, OpenMainFailures) {
  app().fail("main", "unminimize", "dropped");
  app().fail("main", "set_focus", "boom");
  Status s = open_main_from_toast(app());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "본문 창 포커스 실패: boom");
  Ops expected = kHide;
  expected.push_back("main unminimize [] !dropped");
  expected.push_back("main set_focus [] !boom");
  EXPECT_EQ(ops(), expected);

  app().clear_log();
  app().remove_window("main");
  s = open_main_from_toast(app());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "본문 창이 없습니다.");
  EXPECT_EQ(ops(), (Ops{kHide[0]})) << "the card is hidden first";
}

}  // namespace
}  // namespace kestova
