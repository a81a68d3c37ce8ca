#include "app/dispatcher.h"

#include "app/args.h"
#include "app/platform_answers.h"
#include "app/stop_stream.h"
#include "app/ticket.h"
#include "app/window_commands.h"
#include "capture/capture_commands.h"
#include "capture/frame_buffer.h"
#include "capture/monitors.h"
#include "input/inject.h"
#include "input/remote_input_event.h"
#include "platform/platform.h"
#include "stream/stream_commands.h"

namespace kestova {
namespace {

// Injected values come first, then the JSON arguments; each command answers
// the call exactly once (restart_app never does).
using Command = void (*)(host::CommandCall& call);

void answer(host::CommandCall& call, const Status& status) {
  if (status) {
    call.answer->resolve(nullptr);
  } else {
    call.answer->reject(status.error());
  }
}

FrameBuffer& frames(host::CommandCall& c) { return c.app->state<FrameBuffer>(); }
StreamControl& control(host::CommandCall& c) { return *c.app->state<SharedStreamControl>(); }
InputTarget& target(host::CommandCall& c) { return c.app->state<InputTarget>(); }
// The process's platform services, registered as managed state by run().
const platform::Services& services(host::CommandCall& c) { return c.app->state<platform::Services>(); }

void cmd_frame_ack(host::CommandCall& c) {
  StreamControl& ctl = control(c);
  const auto congested = bool_arg(c, "congested");
  if (!congested) return;
  frame_ack(ctl, *congested);
  c.answer->resolve(nullptr);
}

void cmd_stop_stream(host::CommandCall& c) {
  stop_stream(frames(c), control(c), target(c));
  c.answer->resolve(nullptr);
}

void cmd_restart_app(host::CommandCall& c) { c.app->restart(); }

void cmd_get_monitors(host::CommandCall& c) {
  auto monitors = get_monitors();
  if (!monitors) {
    c.answer->reject(monitors.error());
    return;
  }
  Json list = Json::array();
  for (const auto& m : monitors.value()) list.push_back(to_json(m));
  c.answer->resolve(list);
}

void cmd_inject_input(host::CommandCall& c) {
  InputTarget& tgt = target(c);
  const Json* raw = json_arg(c, "event");
  if (!raw) return;
  auto event = decode_remote_input_event(*raw);
  if (!event) {
    reject_argument(c, "event", event.error());
    return;
  }
  answer(c, inject_input(tgt, event.value()));
}

void cmd_show_overlay(host::CommandCall& c) {
  InputTarget& tgt = target(c);
  const auto id = u32_arg(c, "monitorId");
  if (!id) return;
  answer(c, show_overlay(*c.app, tgt, *id));
}

void cmd_hide_overlay(host::CommandCall& c) {
  hide_overlay(*c.app);
  c.answer->resolve(nullptr);
}

void cmd_start_capture(host::CommandCall& c) {
  FrameBuffer& fb = frames(c);
  InputTarget& tgt = target(c);
  const auto id = u32_arg(c, "monitorId");
  if (!id) return;
  start_capture(fb, tgt, *id);
  c.answer->resolve(nullptr);
}

void cmd_show_chat_toast(host::CommandCall& c) {
  const std::string* text = string_arg(c, "text");
  if (!text) return;
  answer(c, show_chat_toast(*c.app, services(c), *text));
}

void cmd_hide_chat_toast(host::CommandCall& c) {
  hide_chat_toast(*c.app);
  c.answer->resolve(nullptr);
}

void cmd_get_permissions(host::CommandCall& c) { c.answer->resolve(to_json(get_permissions())); }

void cmd_request_keyframe(host::CommandCall& c) {
  request_keyframe(control(c));
  c.answer->resolve(nullptr);
}

void cmd_take_join_ticket(host::CommandCall& c) { c.answer->resolve(take_join_ticket(c.app->state<JoinTicket>())); }

void cmd_get_frame_metrics(host::CommandCall& c) {
  const auto [width, height] = get_frame_metrics(frames(c));
  c.answer->resolve(Json::array({width, height}));
}

void cmd_get_install_state(host::CommandCall& c) { c.answer->resolve(to_json(get_install_state(services(c)))); }

void cmd_attach_frame_channel(host::CommandCall& c) {
  FrameBuffer& fb = frames(c);
  const SharedStreamControl& ctl = c.app->state<SharedStreamControl>();
  const Json* raw = json_arg(c, "channel");
  if (!raw) return;
  auto channel = c.app->channel_from_arg(*raw, c.window_label);
  if (!channel) {
    reject_argument(c, "channel", channel.error());
    return;
  }
  attach_frame_channel(fb, ctl, std::move(channel.value()), services(c).system);
  c.answer->resolve(nullptr);
}

void cmd_open_main_from_toast(host::CommandCall& c) { answer(c, open_main_from_toast(*c.app)); }

void cmd_open_permission_settings(host::CommandCall& c) {
  const std::string* which = string_arg(c, "which");
  if (!which) return;
  answer(c, open_permission_settings(*c.app, *which));
}

void cmd_open_applications_folder(host::CommandCall& c) { answer(c, open_applications_folder(*c.app)); }

void cmd_request_screen_permission(host::CommandCall& c) { c.answer->resolve(true); }

void cmd_get_virtual_desktop_metrics(host::CommandCall& c) {
  c.answer->resolve(to_json(get_virtual_desktop_metrics()));
}

struct Entry {
  std::string_view name;
  Command run;
};

constexpr std::array<Entry, kCommandCount> kTable{{
    {"frame_ack", cmd_frame_ack},
    {"stop_stream", cmd_stop_stream},
    {"restart_app", cmd_restart_app},
    {"get_monitors", cmd_get_monitors},
    {"inject_input", cmd_inject_input},
    {"show_overlay", cmd_show_overlay},
    {"hide_overlay", cmd_hide_overlay},
    {"start_capture", cmd_start_capture},
    {"show_chat_toast", cmd_show_chat_toast},
    {"hide_chat_toast", cmd_hide_chat_toast},
    {"get_permissions", cmd_get_permissions},
    {"request_keyframe", cmd_request_keyframe},
    {"take_join_ticket", cmd_take_join_ticket},
    {"get_frame_metrics", cmd_get_frame_metrics},
    {"get_install_state", cmd_get_install_state},
    {"attach_frame_channel", cmd_attach_frame_channel},
    {"open_main_from_toast", cmd_open_main_from_toast},
    {"open_permission_settings", cmd_open_permission_settings},
    {"open_applications_folder", cmd_open_applications_folder},
    {"request_screen_permission", cmd_request_screen_permission},
    {"get_virtual_desktop_metrics", cmd_get_virtual_desktop_metrics},
}};

constexpr std::array<std::string_view, kCommandCount> names_of(const std::array<Entry, kCommandCount>& table) {
  std::array<std::string_view, kCommandCount> names{};
  for (std::size_t i = 0; i < kCommandCount; ++i) names[i] = table[i].name;
  return names;
}

constexpr std::array<std::string_view, kCommandCount> kNames = names_of(kTable);

}  // namespace

const std::array<std::string_view, kCommandCount>& command_names() { return kNames; }

bool invoke_handler(host::CommandCall& call) {
  for (const Entry& entry : kTable) {
    if (entry.name == call.name) {
      entry.run(call);
      return true;
    }
  }
  return false;
}

}  // namespace kestova
