#include "host/qt/page_bridge.h"

#include <cmath>
#include <utility>

#include "host/bridge_request.h"
#include "util/error_line.h"

namespace kestova::host::qt {

namespace {

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The UTF-8 of a page's text, where a surrogate that is not half of a pair
// becomes U+FFFD, as the page itself shows it (QString's own conversion
// writes "?"). Counted first, so that a long text is allocated once.
std::string utf8_of(QStringView text) {
  const char16_t* units = text.utf16();
  const std::size_t n = static_cast<std::size_t>(text.size());
  std::size_t size = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = units[i];
    if (u < 0x80) size += 1;
    else if (u < 0x800) size += 2;
    else if (is_high(u) && i + 1 < n && is_low(units[i + 1])) size += 4, ++i;
    else size += 3;
  }
  std::string out(size, '\0');
  char* at = out.data();
  auto put = [&at](unsigned byte) { *at++ = static_cast<char>(byte); };
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = units[i];
    if (c < 0x80) {
      put(c);
      continue;
    }
    if (is_high(units[i]) && i + 1 < n && is_low(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
      ++i;
    } else if (is_high(units[i]) || is_low(units[i])) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      put(0xC0 | c >> 6);
    } else if (c < 0x10000) {
      put(0xE0 | c >> 12);
      put(0x80 | (c >> 6 & 0x3F));
    } else {
      put(0xF0 | c >> 18);
      put(0x80 | (c >> 12 & 0x3F));
      put(0x80 | (c >> 6 & 0x3F));
    }
    put(0x80 | (c & 0x3F));
  }
  return out;
}

// The call id a piece names: the page's numbers are doubles, and its ids
// whole numbers it can hold exactly.
std::optional<std::uint64_t> call_id(double id) {
  if (!(id >= 0 && id <= 9007199254740991.0) || std::floor(id) != id) return std::nullopt;
  return static_cast<std::uint64_t>(id);
}

}  // namespace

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

void PageBridge::call(const QString& text) {
  handle([&] { return std::optional<BridgeRequest>(read_bridge_request(utf8_of(text))); }, std::nullopt);
}

void PageBridge::call_part(double id_value, const QString& text, bool last) {
  // A piece that names no call it could be answered by is dropped.
  const auto id = call_id(id_value);
  if (!id) return;
  handle(
      [&]() -> std::optional<BridgeRequest> {
        RequestPieces::Step step = pieces_.add(*id, utf8_of(text), last);
        switch (step.kind) {
          case RequestPieces::Step::Kind::Waiting: return std::nullopt;
          case RequestPieces::Step::Kind::Refused: return UnreadableRequest{*id, std::move(step.text)};
          case RequestPieces::Step::Kind::Whole: break;
        }
        return read_pieced_request(*id, step.text);
      },
      id);
}

void PageBridge::handle(const std::function<std::optional<BridgeRequest>()>& read, std::optional<std::uint64_t> known) {
  // Every call is answered: a request that cannot be read is answered as a
  // failure by its id (a request without a readable id cannot be answered).
  // Nothing thrown goes back into the web channel's dispatch.
  bool unanswered = known.has_value();
  std::uint64_t id = known.value_or(0);
  auto owe = [&](std::uint64_t call) {
    unanswered = true;
    id = call;
  };
  const bool ran = guarded("page bridge", [&] {
    std::optional<BridgeRequest> request = read();
    unanswered = false;
    if (!request) return;
    if (auto* call = std::get_if<BridgeCall>(&*request)) {
      owe(call->id);
      handler_(*this, call->id, call->command, call->args);
    } else if (const auto* made = std::get_if<ChannelCreated>(&*request)) {
      if (channel_created_) channel_created_(made->channel);
    } else if (const auto* closed = std::get_if<ChannelClosed>(&*request)) {
      if (channel_closed_) channel_closed_(closed->channel);
    } else if (const auto& bad = std::get<UnreadableRequest>(*request); bad.id) {
      owe(*bad.id);
      answer(*bad.id, false, bad.error);
    }
    unanswered = false;
  });
  if (!ran && unanswered) {
    guarded("page bridge", [&] { answer(id, false, "the call failed in the host"); });
  }
}

}  // namespace kestova::host::qt
