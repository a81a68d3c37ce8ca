#include "host/qt/page_bridge.h"

#include <utility>

#include "host/bridge_request.h"
#include "util/error_line.h"

namespace kestova::host::qt {

PageBridge::PageBridge(std::string label, QString token, CallHandler handler, ChannelHandler channel_created,
                       QObject* parent)
    : QObject(parent),
      label_(std::move(label)),
      token_(std::move(token)),
      handler_(std::move(handler)),
      channel_created_(std::move(channel_created)) {}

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

void PageBridge::call_part(const QString& text) { pending_ += text; }

void PageBridge::call(const QString& piece) {
  const QString text = pending_.isEmpty() ? piece : std::exchange(pending_, QString()) + piece;
  // Every call is answered: a request that cannot be read is answered as a
  // failure by its id (a request without a readable id cannot be answered).
  // Nothing thrown goes back into the web channel's dispatch.
  std::optional<std::uint64_t> unanswered;
  const bool ran = guarded("page bridge", [&] {
    BridgeRequest request = read_bridge_request(text.toStdString());
    if (auto* call = std::get_if<BridgeCall>(&request)) {
      unanswered = call->id;
      handler_(*this, call->id, call->command, call->args);
      unanswered.reset();
    } else if (const auto* notice = std::get_if<ChannelCreated>(&request)) {
      if (channel_created_) channel_created_(notice->channel);
    } else if (const auto& bad = std::get<UnreadableRequest>(request); bad.id) {
      answer(*bad.id, false, bad.error);
    }
  });
  if (!ran && unanswered) {
    guarded("page bridge", [&] { answer(*unanswered, false, "the call failed in the host"); });
  }
}

}  // namespace kestova::host::qt
