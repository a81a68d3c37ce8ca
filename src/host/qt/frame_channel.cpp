#include "host/qt/frame_channel.h"

#include <cstring>

namespace kestova::host::qt {
namespace {

class HubChannel final : public FrameChannel {
 public:
  HubChannel(std::weak_ptr<ChannelHub> hub, std::uint64_t generation, std::uint32_t page_id)
      : hub_(std::move(hub)), generation_(generation), page_id_(page_id) {}

  Status send(std::span<const std::uint8_t> message) override {
    auto hub = hub_.lock();
    if (!hub) return error("the page is gone");
    return hub->send(generation_, page_id_, message);
  }

 private:
  std::weak_ptr<ChannelHub> hub_;
  std::uint64_t generation_;
  std::uint32_t page_id_;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::shared_ptr<FrameChannel> ChannelHub::open(std::uint32_t page_id) {
  std::lock_guard lock(mutex_);
  open_ids_.insert(page_id);
  return std::make_shared<HubChannel>(weak_from_this(), generation_, page_id);
}

Status ChannelHub::send(std::uint64_t generation, std::uint32_t page_id,
                        std::span<const std::uint8_t> message) {
  if (message.size() > 0xFFFFFFFFu) return error("message too large");
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return error("the page is gone");
    if (generation != generation_ || !open_ids_.count(page_id)) return error("the channel is gone");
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
  ++generation_;
  open_ids_.clear();
  queue_.clear();
  notified_ = false;
}

void ChannelHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  open_ids_.clear();
  queue_.clear();
}

}  // namespace kestova::host::qt
