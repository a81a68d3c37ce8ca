#pragma once
// The native end of one page's bridge, published to the page as the web
// channel object "bridge". Requests arrive as JSON text through call() (read
// by read_bridge_request: command calls, and notices of channels made and
// closed); the page sends a long request in pieces through call_part(), each
// naming its call, for the same reason this side cuts what it delivers;
// answers, events, focus changes and channel notices leave through
// deliver() in fragments short enough that the page's engine creates every
// string on its fast path (strings of 131,056 characters or more are many
// times slower to create).
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "host/bridge_request.h"
#include "util/json.h"

namespace kestova::host::qt {

// Longest fragment in UTF-16 units. The web channel's own JSON envelope may
// escape characters (a quote doubles, a control character becomes six), so
// the envelope stays below the slow length even for the worst text.
inline constexpr int kMaxFragment = 16384;

class PageBridge : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(QString token READ token CONSTANT)

 public:
  using CallHandler =
      std::function<void(PageBridge& from, std::uint64_t id, const std::string& command, const Json& args)>;

  using ChannelHandler = std::function<void(std::uint32_t channel)>;

  PageBridge(std::string label, QString token, CallHandler handler, ChannelHandler channel_created,
             QObject* parent = nullptr);

  QString label() const { return QString::fromStdString(label_); }
  const std::string& label_utf8() const { return label_; }
  QString token() const { return token_; }
  // Called with each channel the page says it has closed.
  void on_channel_closed(ChannelHandler handler) { channel_closed_ = std::move(handler); }

  void answer(std::uint64_t id, bool ok, const Json& value);
  void event(std::string_view name, const Json& payload);
  void focus_changed(bool focused);
  void channels_ready();

  // Events the page listens to (cleared when the page loads afresh).
  bool listens(const std::string& event) const { return listened_.count(event) > 0; }
  void add_listened(const std::string& event) { listened_.insert(event); }
  void remove_listened(const std::string& event) { listened_.erase(event); }
  void reset() {
    listened_.clear();
    pieces_.clear();
  }

  // Splits a message into the fragments deliver() carries, never cutting a
  // surrogate pair.
  static std::vector<QString> fragments(const QString& text, int max = kMaxFragment);

 public Q_SLOTS:
  // One whole request.
  void call(const QString& text);
  // A piece of the request of call `id` (a whole number, as the page's
  // numbers are); `last` completes it. Each piece is text of its own: a
  // surrogate pair is never cut between two.
  void call_part(double id, const QString& text, bool last);

 Q_SIGNALS:
  void deliver(const QString& text, bool end);

 private:
  void send(const Json& message);
  // Runs what `read` makes of a request; every call that has an id is
  // answered, `known` too when reading fails.
  void handle(const std::function<std::optional<BridgeRequest>()>& read, std::optional<std::uint64_t> known);

  std::string label_;
  QString token_;
  CallHandler handler_;
  ChannelHandler channel_created_;
  ChannelHandler channel_closed_;
  std::set<std::string> listened_;
  // The pieces of requests whose last piece has not come yet.
  RequestPieces pieces_;
};

}  // namespace kestova::host::qt
