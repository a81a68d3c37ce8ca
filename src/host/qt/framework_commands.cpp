#include "host/qt/framework_commands.h"

#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "host/command_args.h"
#include "host/qt/page_bridge.h"
#include "host/qt/qt_app.h"

namespace kestova::host::qt {
namespace {

struct FrameworkCall {
  QtApp& app;
  PageBridge& from;
  CallAnswer& answer;
  const Json& args;
  // The same typed readers as the agent's commands: a wrong-typed argument is
  // refused by name, never read as empty.
  CommandArgs read;
};

using Handler = void (*)(FrameworkCall& c);

// The read value, or false after refusing the call with the reader's failure.
template <class T>
bool take(FrameworkCall& c, Result<T> read, T& out) {
  if (!read) {
    c.answer.reject(read.error());
    return false;
  }
  out = std::move(read.value());
  return true;
}

void settle(FrameworkCall& c, const Status& s) {
  if (s) {
    c.answer.resolve(nullptr);
  } else {
    c.answer.reject(s.error());
  }
}

void settle_flag(FrameworkCall& c, const Result<bool>& r) {
  if (r) {
    c.answer.resolve(*r);
  } else {
    c.answer.reject(r.error());
  }
}

// ---- events ----------------------------------------------------------------

// The event name every event command needs; refuses the call without one.
const std::string* event_name(FrameworkCall& c) {
  const std::string* event = nullptr;
  if (!take(c, c.read.string("event"), event)) return nullptr;
  if (event->empty()) {
    c.answer.reject("an event name is required");
    return nullptr;
  }
  return event;
}

Json payload_of(const Json& args) { return args.is_object() && args.contains("payload") ? args["payload"] : Json(); }

void event_listen(FrameworkCall& c) {
  const std::string* event = event_name(c);
  if (!event) return;
  c.from.add_listened(*event);
  c.answer.resolve(nullptr);
}

void event_unlisten(FrameworkCall& c) {
  const std::string* event = event_name(c);
  if (!event) return;
  c.from.remove_listened(*event);
  c.answer.resolve(nullptr);
}

void event_emit(FrameworkCall& c) {
  const std::string* event = event_name(c);
  if (!event) return;
  settle(c, c.app.emit(*event, payload_of(c.args)));
}

void event_emit_to(FrameworkCall& c) {
  const std::string* event = event_name(c);
  if (!event) return;
  const std::string* target = nullptr;
  if (!take(c, c.read.string("target"), target)) return;
  settle(c, c.app.emit_to(*target, *event, payload_of(c.args)));
}

// ---- application information -------------------------------------------------

void app_version(FrameworkCall& c) { c.answer.resolve(c.app.config().identity.version); }
void app_name(FrameworkCall& c) { c.answer.resolve(c.app.config().identity.product_name); }
void app_identifier(FrameworkCall& c) { c.answer.resolve(c.app.config().identity.identifier); }

// ---- window queries and the attention request ----------------------------------

// The "label" argument, or the caller's label when it names none (missing,
// null or empty); false after refusing a label that is not a string.
bool window_label(FrameworkCall& c, std::string& label) {
  const std::string* given = nullptr;
  if (!take(c, c.read.optional_string("label"), given)) return false;
  label = given && !given->empty() ? *given : c.from.label_utf8();
  return true;
}

// The window of that label; refuses the call when there is none.
std::shared_ptr<QtWindow> window_labelled(FrameworkCall& c, const std::string& label) {
  auto w = c.app.window(label);
  if (!w) c.answer.reject("no window labelled \"" + label + "\"");
  return w;
}

std::shared_ptr<QtWindow> target_window(FrameworkCall& c) {
  std::string label;
  if (!window_label(c, label)) return nullptr;
  return window_labelled(c, label);
}

void window_is_focused(FrameworkCall& c) {
  if (auto w = target_window(c)) settle_flag(c, w->is_focused());
}

void window_is_minimized(FrameworkCall& c) {
  if (auto w = target_window(c)) settle_flag(c, w->is_minimized());
}

void window_is_visible(FrameworkCall& c) {
  if (auto w = target_window(c)) c.answer.resolve(w->is_visible());
}

void window_title(FrameworkCall& c) {
  if (auto w = target_window(c)) c.answer.resolve(w->title().toStdString());
}

void window_scale_factor(FrameworkCall& c) {
  if (auto w = target_window(c)) c.answer.resolve(w->view()->devicePixelRatioF());
}

// Sizes and positions in physical pixels.
void window_inner_size(FrameworkCall& c) {
  auto w = target_window(c);
  if (!w) return;
  const qreal r = w->view()->devicePixelRatioF();
  c.answer.resolve(
      Json{{"width", std::lround(w->view()->width() * r)}, {"height", std::lround(w->view()->height() * r)}});
}

void window_outer_position(FrameworkCall& c) {
  auto w = target_window(c);
  if (!w) return;
  const qreal r = w->view()->devicePixelRatioF();
  const QPoint p = w->view()->frameGeometry().topLeft();
  c.answer.resolve(Json{{"x", std::lround(p.x() * r)}, {"y", std::lround(p.y() * r)}});
}

// "value": "critical", "informational", or null (or none) to end a request.
// Both arguments are read before the window is looked up.
void window_request_user_attention(FrameworkCall& c) {
  std::string label;
  if (!window_label(c, label)) return;
  const std::string* value = nullptr;
  if (!take(c, c.read.optional_string("value"), value)) return;
  std::optional<Attention> kind;
  if (value == nullptr) {
    // Ends a request.
  } else if (*value == "critical") {
    kind = Attention::Critical;
  } else if (*value == "informational") {
    kind = Attention::Informational;
  } else {
    c.answer.reject("unknown attention kind: " + *value);
    return;
  }
  if (auto w = window_labelled(c, label)) settle(c, w->request_user_attention(kind));
}

// ---- the opener ------------------------------------------------------------------

void opener_open_url(FrameworkCall& c) {
  const std::string* url = nullptr;
  if (!take(c, c.read.string("url"), url)) return;
  settle(c, c.app.open_url_in_scope(*url));
}

// Opens the folder that holds the item.
void opener_reveal_item_in_dir(FrameworkCall& c) {
  const std::string* path = nullptr;
  if (!take(c, c.read.string("path"), path)) return;
  const QFileInfo item(QString::fromStdString(*path));
  if (!item.exists()) {
    c.answer.reject("no such file or folder: " + *path);
    return;
  }
  settle(c, c.app.open_with_system(item.absolutePath().toStdString()));
}

struct Entry {
  std::string_view name;
  Handler run;
};

constexpr std::array kTable{
    Entry{"plugin:event|listen", event_listen},
    Entry{"plugin:event|unlisten", event_unlisten},
    Entry{"plugin:event|emit", event_emit},
    Entry{"plugin:event|emit_to", event_emit_to},
    Entry{"plugin:app|version", app_version},
    Entry{"plugin:app|name", app_name},
    Entry{"plugin:app|identifier", app_identifier},
    Entry{"plugin:window|is_focused", window_is_focused},
    Entry{"plugin:window|is_minimized", window_is_minimized},
    Entry{"plugin:window|is_visible", window_is_visible},
    Entry{"plugin:window|title", window_title},
    Entry{"plugin:window|inner_size", window_inner_size},
    Entry{"plugin:window|outer_position", window_outer_position},
    Entry{"plugin:window|scale_factor", window_scale_factor},
    Entry{"plugin:window|request_user_attention", window_request_user_attention},
    Entry{"plugin:opener|open_url", opener_open_url},
    Entry{"plugin:opener|reveal_item_in_dir", opener_reveal_item_in_dir},
};

// The framework's commands that pages never get here: the grant leaves them
// out, so a call is refused as not allowed (not as unknown); this host has
// no handler for them.
constexpr std::array<std::string_view, 21> kWithheld{
    "plugin:window|show",
    "plugin:window|hide",
    "plugin:window|close",
    "plugin:window|destroy",
    "plugin:window|set_position",
    "plugin:window|set_size",
    "plugin:window|set_title",
    "plugin:window|set_focus",
    "plugin:window|unminimize",
    "plugin:window|minimize",
    "plugin:window|maximize",
    "plugin:window|set_always_on_top",
    "plugin:window|set_ignore_cursor_events",
    "plugin:webview|create_webview_window",
    "plugin:webview|create_webview",
    "plugin:deep-link|get_current",
    "plugin:deep-link|register",
    "plugin:deep-link|unregister",
    "plugin:deep-link|is_registered",
    "plugin:app|restart",
    "plugin:app|exit",
};

Handler find_handler(std::string_view command) {
  for (const Entry& e : kTable) {
    if (e.name == command) return e.run;
  }
  return nullptr;
}

bool withheld(std::string_view command) {
  return std::find(kWithheld.begin(), kWithheld.end(), command) != kWithheld.end();
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

void answer_framework_call(QtApp& app, PageBridge& from, CallAnswer& answer, const std::string& command,
                           const Json& args) {
  const Handler handler = find_handler(command);
  const std::string not_found = "Command " + command + " not found";
  if (!handler && !withheld(command)) {
    answer.reject(not_found);
    return;
  }
  const PageGrant& grant = app.config().page_grant;
  if (!contains(grant.windows, from.label_utf8()) || !contains(grant.commands, command)) {
    answer.reject(command + " not allowed by the page grant");
    return;
  }
  // Granted, but nothing here carries it out.
  if (!handler) {
    answer.reject(not_found);
    return;
  }
  FrameworkCall call{app, from, answer, args, CommandArgs(command, &args)};
  handler(call);
}

}  // namespace kestova::host::qt
