#include "app/window_commands.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "util/utf8.h"

namespace kestova {
namespace {

// Runs one window step; on failure answers the step's template with the
// operation's error text.
Status step(Status result, std::string_view failure_prefix) {
  if (result) return {};
  return error(std::string(failure_prefix) + result.error());
}

std::int32_t primary_screen_metric(const platform::Services& services, int index) {
  const auto& display = services.display;
  return display ? display->system_metric(index) : 0;
}

}  // namespace

Status show_overlay(host::App& app, InputTarget& target, std::uint32_t monitor_id, const MonitorLookup& lookup) {
  // The lock is held only for the copy; the lookup runs after it.
  TargetArea area = target.area.copy();
  if (!area) area = lookup(monitor_id);
  if (!area) return error(kMonitorNotFound);
  auto overlay = app.get_window("overlay");
  if (!overlay) return error("표시 창이 준비되지 않았습니다.");

  const MonitorRect rect = *area;
  const host::PhysicalSize size{static_cast<std::uint32_t>(std::max(rect.width, 1)),
                                static_cast<std::uint32_t>(std::max(rect.height, 1))};
  KESTOVA_TRY(step(overlay->set_ignore_cursor_events(true), "마우스 통과 설정 실패: "));
  KESTOVA_TRY(step(overlay->set_position({rect.left, rect.top}), "위치 지정 실패: "));
  KESTOVA_TRY(step(overlay->set_size(size), "크기 지정 실패: "));
  KESTOVA_TRY(step(overlay->set_always_on_top(true), "항상 위 설정 실패: "));
  return step(overlay->show(), "표시 실패: ");
}

void hide_overlay(host::App& app) {
  auto overlay = app.get_window("overlay");
  if (!overlay) return;
  // The clear goes out before the hide, so the next show starts empty.
  (void)app.emit("pen", Json{{"kind", "clear"}});
  (void)overlay->hide();
}

Status show_chat_toast(host::App& app, const platform::Services& services, std::string_view text) {
  auto card = app.get_window("chat-toast");
  if (!card) return error("알림 창이 준비되지 않았습니다.");
  (void)app.emit("chat-toast", std::string(utf8_prefix(text, kToastTextMaxCodePoints)));

  const std::int32_t w = primary_screen_metric(services, platform::SM_CXSCREEN);
  const std::int32_t h = primary_screen_metric(services, platform::SM_CYSCREEN);
  KESTOVA_TRY(step(card->set_size({kToastWidth, kToastHeight}), "알림 크기 실패: "));
  KESTOVA_TRY(step(card->set_position({w - kToastRightInset, h - kToastBottomInset}), "알림 위치 실패: "));
  KESTOVA_TRY(step(card->set_always_on_top(true), "알림 항상 위 실패: "));
  KESTOVA_TRY(step(card->show(), "알림 표시 실패: "));

  if (auto main = app.get_window("main")) {
    (void)main->request_user_attention(host::Attention::Critical);
    (void)main->set_title(kNewChatTitle);
  }
  return {};
}

void hide_chat_toast(host::App& app) {
  if (auto card = app.get_window("chat-toast")) (void)card->hide();
  if (auto main = app.get_window("main")) {
    (void)main->set_title(kMainTitle);
    (void)main->request_user_attention(std::nullopt);  // cancels the pending request
  }
}

Status open_main_from_toast(host::App& app) {
  hide_chat_toast(app);
  auto main = app.get_window("main");
  if (!main) return error("본문 창이 없습니다.");
  (void)main->unminimize();
  return step(main->set_focus(), "본문 창 포커스 실패: ");
}

}  // namespace kestova
