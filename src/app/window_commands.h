#pragma once
// The overlay, chat-card and main-window commands. Each runs its window
// operations in a fixed order and stops at the first failure with that
// step's text; the steps before it stay done.
#include <cstdint>
#include <functional>
#include <string_view>

#include "capture/input_target.h"
#include "capture/monitors.h"
#include "host/app.h"
#include "platform/platform.h"
#include "util/result.h"

namespace kestova {

inline constexpr std::string_view kMainTitle = "Kestova — 고객 에이전트";
inline constexpr std::string_view kNewChatTitle = "Kestova — 새 채팅";
inline constexpr std::size_t kToastTextMaxCodePoints = 80;
inline constexpr std::uint32_t kToastWidth = 360;
inline constexpr std::uint32_t kToastHeight = 128;
// The card's top-left corner lies this far left of and above the primary
// screen's bottom-right corner.
inline constexpr std::int32_t kToastRightInset = 376;
inline constexpr std::int32_t kToastBottomInset = 176;

// How show_overlay looks a monitor up when InputTarget holds none; a test
// hands in its own (a lambda with its own state).
using MonitorLookup = std::function<TargetArea(std::uint32_t monitor_id)>;

// Lays "overlay" over the captured monitor (else over monitor `monitor_id`,
// found by `lookup`), click-through, always on top, shown.
Status show_overlay(host::App& app, InputTarget& target, std::uint32_t monitor_id,
                    const MonitorLookup& lookup = find_monitor_rect);

// Clears the drawing ("pen" {"kind":"clear"} to every page), then hides the
// overlay. Never fails.
void hide_overlay(host::App& app);

// Sends the first 80 characters as "chat-toast", places the card in the
// primary screen's bottom-right corner and shows it, then marks "main".
Status show_chat_toast(host::App& app, const platform::Services& services, std::string_view text);

// Hides the card and undoes the marks on "main". Never fails.
void hide_chat_toast(host::App& app);

// hide_chat_toast, then restores and focuses "main".
Status open_main_from_toast(host::App& app);

}  // namespace kestova
