/*
 * Provides a host that performs nothing and records everything. Window changes, events, system
 * opens and channel sends become Operation or ChannelMessage entries in a shared Recorder, which
 * can also be told to fail chosen operations so that error paths can be driven. MemoryApp owns the
 * windows and the per-window channel bookkeeping. A window setter records first and changes its
 * WindowState only when the record succeeds. A channel handed to a command holds the Recorder and
 * a shared closed flag that channel_closed sets later, and call runs the command handler with an
 * answer that writes into a CallResult.
 */
#include "host/memory/memory_app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/command_line.h"
#include "util/error_line.h"
#include "util/json_describe.h"
#include "util/utf8.h"

namespace kestova::host::memory {

// The log and the failure table, shared with the channels (which a stream
// thread may still hold after the app is gone) under one lock.
class Recorder {
 public:
  // Records the operation and answers the failure set for it, if any.
  Status record(std::string window, std::string op, Json args) {
    std::lock_guard<std::mutex> lock(mutex_);
    Operation entry{std::move(window), std::move(op), std::move(args), std::nullopt};
    // A failure set for this (window, op) pair is written into the entry, so failing operations
    // still show in the log. It stays in force for every later call with the same pair until it is
    // replaced.
    if (auto it = failures_.find({entry.window, entry.op}); it != failures_.end()) {
      entry.error = it->second;
    }
    operations_.push_back(entry);
    // The observer runs with the lock held, and the mutex is not recursive, so the observer must
    // not call back into the recorder.
    if (observer_) observer_(operations_.back());
    if (entry.error) return error(*entry.error);
    return {};
  }

  Status send(std::uint64_t channel, const std::string& window, std::span<const std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    ChannelMessage message{channel, window, {bytes.begin(), bytes.end()}, std::nullopt};
    // Channel failures are keyed by channel id alone, so one applies to a channel of that id from
    // any window.
    if (auto it = channel_failures_.find(channel); it != channel_failures_.end()) {
      message.error = it->second;
    }
    messages_.push_back(message);
    if (channel_observer_) channel_observer_(messages_.back());
    if (message.error) return error(*message.error);
    return {};
  }

  void fail(std::string window, std::string op, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[{std::move(window), std::move(op)}] = std::move(text);
  }
  void fail_channel(std::uint64_t channel, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    channel_failures_[channel] = std::move(text);
  }
  std::vector<Operation> operations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return operations_;
  }
  std::vector<ChannelMessage> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the logs are dropped; failure tables and observers stay.
    operations_.clear();
    messages_.clear();
  }
  void set_observer(std::function<void(const Operation&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
  }
  void set_channel_observer(std::function<void(const ChannelMessage&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    channel_observer_ = std::move(observer);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Operation> operations_;
  std::vector<ChannelMessage> messages_;
  std::map<std::pair<std::string, std::string>, std::string> failures_;
  std::map<std::uint64_t, std::string> channel_failures_;
  std::function<void(const Operation&)> observer_;
  std::function<void(const ChannelMessage&)> channel_observer_;
};

namespace {

class MemoryChannel final : public FrameChannel {
 public:
  MemoryChannel(std::shared_ptr<Recorder> recorder, std::uint64_t id, std::string window,
                std::shared_ptr<std::atomic<bool>> closed)
      : recorder_(std::move(recorder)), id_(id), window_(std::move(window)), closed_(std::move(closed)) {}
  Status send(std::span<const std::uint8_t> message) override {
    // As on the real host: the page closed the channel, so nothing reaches it.
    if (closed_->load()) return {};
    return recorder_->send(id_, window_, message);
  }

 private:
  std::shared_ptr<Recorder> recorder_;
  std::uint64_t id_;
  std::string window_;
  std::shared_ptr<std::atomic<bool>> closed_;
};

Json attention_arg(std::optional<Attention> kind) {
  // A missing kind is recorded as JSON null.
  if (!kind) return nullptr;
  return *kind == Attention::Critical ? "critical" : "informational";
}

}  // namespace

class MemoryApp::MemoryWindow final : public Window {
 public:
  MemoryWindow(std::shared_ptr<Recorder> recorder, std::vector<std::shared_ptr<MemoryWindow>>* all,
               const WindowConfig& config)
      : recorder_(std::move(recorder)), all_(all), label_(config.label) {
    state.visible = config.visible;
    // A window counts as focused at start only when it is both visible and asked for focus.
    state.focused = config.visible && config.focus;
    state.always_on_top = config.always_on_top;
    state.title = config.title;
    // The configured logical sizes are truncated to whole pixels; a width of 800.7 becomes 800.
    state.size = {static_cast<std::uint32_t>(config.width), static_cast<std::uint32_t>(config.height)};
  }

  const std::string& label() const override { return label_; }

  Status set_ignore_cursor_events(bool ignore) override {
    return apply("set_ignore_cursor_events", Json::array({ignore}), [&] { state.ignore_cursor_events = ignore; });
  }
  Status set_position(PhysicalPosition p) override {
    return apply("set_position", Json::array({p.x, p.y}), [&] { state.position = p; });
  }
  Status set_size(PhysicalSize s) override {
    return apply("set_size", Json::array({s.width, s.height}), [&] { state.size = s; });
  }
  Status set_always_on_top(bool on_top) override {
    return apply("set_always_on_top", Json::array({on_top}), [&] { state.always_on_top = on_top; });
  }
  Status show() override {
    return apply("show", Json::array(), [&] { state.visible = true; });
  }
  Status hide() override {
    return apply("hide", Json::array(), [&] {
      state.visible = false;
      state.focused = false;
    });
  }
  Status set_focus() override {
    return apply("set_focus", Json::array(), [&] {
      // Focus is cleared on every window in the app's list first, so afterwards this is the only
      // focused one.
      for (auto& other : *all_) other->state.focused = false;
      state.focused = true;
    });
  }
  Status unminimize() override {
    return apply("unminimize", Json::array(), [&] { state.minimized = false; });
  }
  Status set_title(std::string_view title) override {
    return apply("set_title", Json::array({title}), [&] { state.title = std::string(title); });
  }
  Status request_user_attention(std::optional<Attention> kind) override {
    return apply("request_user_attention", Json::array({attention_arg(kind)}), [&] { state.attention = kind; });
  }
  Result<bool> is_focused() override {
    // Queries are recorded too; a failure set for this operation returns the error instead of the
    // state.
    KESTOVA_TRY(recorder_->record(label_, "is_focused", Json::array()));
    return state.focused;
  }
  Result<bool> is_minimized() override {
    KESTOVA_TRY(recorder_->record(label_, "is_minimized", Json::array()));
    return state.minimized;
  }

  WindowState state;

 private:
  // Records the operation; a failing one changes nothing.
  template <class F>
  Status apply(const char* op, Json args, F&& change) {
    Status s = recorder_->record(label_, op, std::move(args));
    if (s) change();
    return s;
  }

  std::shared_ptr<Recorder> recorder_;
  // Points at the owning app's window list, which set_focus walks, so it is usable only while that
  // app lives.
  std::vector<std::shared_ptr<MemoryWindow>>* all_;
  std::string label_;
};

MemoryApp::MemoryApp(const std::vector<WindowConfig>& windows, StateRegistry states, std::string version)
    : recorder_(std::make_shared<Recorder>()), states_(std::move(states)), version_(std::move(version)) {
  // Windows are created in configuration order, and each one records a "create" operation.
  for (const auto& config : windows) create_window(config);
}

void MemoryApp::create_window(const WindowConfig& config) {
  (void)recorder_->record(config.label, "create", Json::array({config.url, config.title, config.visible}));
  // The window is made even when a failure is set for its "create" operation; that failure only
  // shows in the log.
  windows_.push_back(std::make_shared<MemoryWindow>(recorder_, &windows_, config));
}

MemoryApp::~MemoryApp() = default;

std::shared_ptr<Window> MemoryApp::get_window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

Status MemoryApp::emit(std::string_view event, const Json& payload) {
  // "*" stands as the target window of a broadcast.
  return recorder_->record("*", "emit", Json::array({event, payload}));
}

Status MemoryApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  return recorder_->record(std::string(label), "emit", Json::array({event, payload}));
}

void MemoryApp::restart() {
  // The handler receives the stored restart arguments. After that, all C streams are flushed and
  // the process ends with status 0 without running destructors, so no code after restart runs.
  if (restart_handler_) restart_handler_(restart_args_);
  std::fflush(nullptr);
  std::_Exit(0);  // the new process would start here; this one ends at once
}

Status MemoryApp::open_with_system(std::string_view path_or_url) {
  return recorder_->record("*", "open_with_system", Json::array({path_or_url}));
}

Result<std::optional<UrlList>> MemoryApp::deep_link_current() { return start_links_; }

void MemoryApp::deep_link_on_open_url(DeepLinkHandler handler) { deep_link_handler_ = std::move(handler); }

Result<std::shared_ptr<FrameChannel>> MemoryApp::channel_from_arg(const Json& value, std::string_view caller) {
  // The reference is read as the real host reads it; the channel belongs to
  // the calling page's window, which must have made it.
  KESTOVA_TRY(read_channel_reference(value));
  if (!get_window(caller)) return error("no window `" + std::string(caller) + "` owns the channel");
  // operator[] creates an empty set for a window that announced nothing, so such a window fails as
  // not owning the channel.
  KESTOVA_TRY_ASSIGN(const std::uint32_t id, page_channels_[std::string(caller)].resolve(value));
  auto closed = std::make_shared<std::atomic<bool>>(false);
  auto& ends = channel_ends_[{std::string(caller), id}];
  // The app keeps only weak flags per (window, id); flags whose channels are gone are pruned
  // before the new one is added.
  std::erase_if(ends, [](const auto& end) { return end.expired(); });
  ends.push_back(closed);
  // The channel holds its closed flag strongly, so the flag lives as long as any copy of the
  // channel does.
  return std::shared_ptr<FrameChannel>(
      std::make_shared<MemoryChannel>(recorder_, id, std::string(caller), std::move(closed)));
}

Status MemoryApp::channel_created(std::string_view from, std::uint32_t id) {
  // The set for this window is created on its first announcement.
  return page_channels_[std::string(from)].created(id);
}

void MemoryApp::channel_closed(std::string_view from, std::uint32_t id) {
  page_channels_[std::string(from)].closed(id);
  const auto at = channel_ends_.find({std::string(from), id});
  if (at == channel_ends_.end()) return;
  for (const auto& end : at->second) {
    // Only channels still alive are marked; their later sends are then dropped silently.
    if (auto closed = end.lock()) closed->store(true);
  }
  // The id was also removed from the page's set above, so a later reference to it fails to
  // resolve.
  channel_ends_.erase(at);
}

namespace {
class RecordingAnswer final : public CallAnswer {
 public:
  explicit RecordingAnswer(CallResult& out) : out_(out) {}
  // Each answer overwrites the whole result, so if a handler answers twice the later answer is the
  // one kept.
  void resolve(const Json& value) override { out_ = {true, true, value}; }
  void reject(const Json& failure) override { out_ = {true, false, failure}; }

 private:
  CallResult& out_;
};
}  // namespace

CallResult MemoryApp::call(std::string_view name, const Json* args, std::string_view from) {
  CallResult result;
  RecordingAnswer answer(result);
  CommandCall c{name, args, from, this, &answer};
  // As the real host does: nothing thrown leaves the call; it is answered as
  // a failure with what was thrown, written as one line.
  bool handled = false;
  try {
    // An empty handler counts as not handling the call.
    handled = command_handler_ && command_handler_(c);
  } catch (...) {
    const std::string what = describe_exception(std::current_exception());
    write_error_line("command " + std::string(name) + ": " + what);
    // The thrown description is both written to the error output and returned as the failure
    // answer.
    return {true, false, what};
  }
  // A false return replaces any answer the handler may already have given.
  if (!handled) result = {true, false, "Command " + std::string(name) + " not found"};
  return result;
}

void MemoryApp::second_start(const std::vector<std::string>& args, const std::string& cwd) {
  // The arguments arrive as the real host hands them over: raw bytes decoded.
  guarded("second instance", [&] {
    if (second_instance_) second_instance_(*this, decode_arguments(args), utf8_lossy(cwd));
  });
}

void MemoryApp::open_urls(const UrlList& urls) {
  guarded("deep link", [&] {
    if (deep_link_handler_) deep_link_handler_(urls);
  });
}

void MemoryApp::fail(std::string window, std::string op, std::string text) {
  recorder_->fail(std::move(window), std::move(op), std::move(text));
}

void MemoryApp::fail_channel(std::uint64_t channel, std::string text) {
  recorder_->fail_channel(channel, std::move(text));
}

// deep_link_current returns this value exactly as stored, an error included.
void MemoryApp::set_start_links(Result<std::optional<UrlList>> links) { start_links_ = std::move(links); }

void MemoryApp::remove_window(std::string_view label) {
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
  // The window's announced channels go with it.
  page_channels_.erase(std::string(label));
}

void MemoryApp::set_restart_handler(std::function<void(const std::vector<std::string>&)> handler,
                                    std::vector<std::string> args) {
  restart_handler_ = std::move(handler);
  restart_args_ = std::move(args);
}

std::vector<Operation> MemoryApp::operations() const { return recorder_->operations(); }
std::vector<ChannelMessage> MemoryApp::channel_messages() const { return recorder_->messages(); }
// Failure tables and observers stay set.
void MemoryApp::clear_log() { recorder_->clear(); }
void MemoryApp::set_observer(std::function<void(const Operation&)> observer) {
  recorder_->set_observer(std::move(observer));
}
void MemoryApp::set_channel_observer(std::function<void(const ChannelMessage&)> observer) {
  recorder_->set_channel_observer(std::move(observer));
}

WindowState* MemoryApp::window_state(std::string_view label) {
  for (auto& w : windows_) {
    // The pointer refers into the window's own state and is valid only while that window stays in
    // the list.
    if (w->label() == label) return &w->state;
  }
  return nullptr;
}

}  // namespace kestova::host::memory
