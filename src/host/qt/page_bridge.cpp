#include "host/qt/page_bridge.h"

namespace kestova::host::qt {

PageBridge::PageBridge(std::string label, QString token, CallHandler handler, QObject* parent)
    : QObject(parent), label_(std::move(label)), token_(std::move(token)), handler_(std::move(handler)) {}

std::vector<QString> PageBridge::fragments(const QString& text, int max) {
  std::vector<QString> out;
  int at = 0;
  const int n = static_cast<int>(text.size());
  if (n == 0) out.push_back(QString());
  while (at < n) {
    int len = std::min(max, n - at);
    if (at + len < n && len > 1 && text.at(at + len - 1).isHighSurrogate()) --len;
    out.push_back(text.mid(at, len));
    at += len;
  }
  return out;
}

void PageBridge::send(const Json& message) {
  const QString text = QString::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace));
  const auto parts = fragments(text);
  for (std::size_t i = 0; i < parts.size(); ++i) Q_EMIT deliver(parts[i], i + 1 == parts.size());
}

void PageBridge::answer(std::uint64_t id, bool ok, const Json& value) {
  send(Json{{"t", "answer"}, {"id", id}, {"ok", ok}, {"value", value}});
}

void PageBridge::event(std::string_view name, const Json& payload) {
  send(Json{{"t", "event"}, {"event", name}, {"payload", payload}});
}

void PageBridge::focus_changed(bool focused) { send(Json{{"t", "focus"}, {"focused", focused}}); }

void PageBridge::channels_ready() { send(Json{{"t", "channels"}}); }

void PageBridge::call(const QString& text) {
  Json request = Json::parse(text.toStdString(), nullptr, false);
  if (!request.is_object() || !request.contains("id") || !request["id"].is_number_unsigned() ||
      !request.contains("cmd") || !request["cmd"].is_string()) {
    return;  // not a request of the page interface
  }
  const auto id = request["id"].get<std::uint64_t>();
  Json args = request.contains("args") ? request["args"] : Json::object();
  handler_(*this, id, request["cmd"].get<std::string>(), args);
}

}  // namespace kestova::host::qt
