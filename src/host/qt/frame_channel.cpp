#include "host/qt/frame_channel.h"

#include <cstring>

namespace kestova::host::qt {
namespace {

class HubChannel final : public FrameChannel {
 public:
  HubChannel(std::weak_ptr<ChannelHub> hub, std::uint64_t end, std::uint32_t page_id)
      : hub_(std::move(hub)), end_(end), page_id_(page_id) {}

  Status send(std::span<const std::uint8_t> message) override {
    auto hub = hub_.lock();
    if (!hub) return error("the page is gone");
    return hub->send(end_, page_id_, message);
  }

 private:
  std::weak_ptr<ChannelHub> hub_;
  std::uint64_t end_;
  std::uint32_t page_id_;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

void ChannelHub::created(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  made_.created(id);
}

Result<std::shared_ptr<FrameChannel>> ChannelHub::open(const Json& reference) {
  std::lock_guard lock(mutex_);
  auto id = made_.resolve(reference);
  if (!id) return error(id.error());
  const std::uint64_t end = next_end_++;
  open_ends_.insert(end);
  return std::shared_ptr<FrameChannel>(std::make_shared<HubChannel>(weak_from_this(), end, *id));
}

Status ChannelHub::send(std::uint64_t end, std::uint32_t page_id, std::span<const std::uint8_t> message) {
  if (message.size() > 0xFFFFFFFFu) return error("message too large");
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return error("the page is gone");
    if (!open_ends_.count(end)) return error("the channel is gone");
    const std::size_t cost = message.size() + kQueuedMessageCost;
    if (queued_bytes_ + cost > max_queued_bytes_) {
      open_ends_.erase(end);
      return error("the page is not fetching its channel bytes");
    }
    queued_bytes_ += cost;
    queue_.push_back(Queued{page_id, std::vector<std::uint8_t>(message.begin(), message.end())});
    if (!notified_) notify = notified_ = true;
  }
  if (notify) notify_();
  return {};
}

std::vector<std::uint8_t> ChannelHub::take_batch() {
  std::deque<Queued> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queue_);
    queued_bytes_ = 0;
    notified_ = false;
  }
  std::size_t size = 0;
  for (const auto& q : taken) size += 8 + q.bytes.size();
  std::vector<std::uint8_t> out;
  out.reserve(size);
  for (const auto& q : taken) {
    put_u32(out, q.page_id);
    put_u32(out, static_cast<std::uint32_t>(q.bytes.size()));
    out.insert(out.end(), q.bytes.begin(), q.bytes.end());
  }
  return out;
}

void ChannelHub::reset() {
  std::lock_guard lock(mutex_);
  made_.clear();
  open_ends_.clear();
  queue_.clear();
  queued_bytes_ = 0;
  notified_ = false;
}

void ChannelHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  made_.clear();
  open_ends_.clear();
  queue_.clear();
  queued_bytes_ = 0;
}

std::size_t ChannelHub::queued_bytes() {
  std::lock_guard lock(mutex_);
  return queued_bytes_;
}

}  // namespace kestova::host::qt
