/*
 * Implements the page's channel hub and the native end that stream threads send on. open turns a
 * page reference into a fresh end number kept in open_ends_, and the HubChannel it returns holds
 * only a weak pointer to the hub, so its sends fail once the hub is gone and its destructor
 * releases the end. send frames each message into batch_ under the mutex, and take_batch hands the
 * whole batch out and rearms the notice. reset and close both drop every channel, end and queued
 * byte.
 */
#include "host/qt/frame_channel.h"

#include <algorithm>

namespace kestova::host::qt {
namespace {

class HubChannel final : public FrameChannel {
 public:
  HubChannel(std::weak_ptr<ChannelHub> hub, std::uint64_t end, std::uint32_t page_id)
      : hub_(std::move(hub)), end_(end), page_id_(page_id) {}
  // The hub may already be destroyed, and then there is nothing to release.
  ~HubChannel() override {
    if (auto hub = hub_.lock()) hub->release(end_);
  }
  HubChannel(const HubChannel&) = delete;
  HubChannel& operator=(const HubChannel&) = delete;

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

// Little-endian: v = 0x01020304 gives the bytes 04 03 02 01.
void put_u32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

Status ChannelHub::created(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  return made_.created(id);
}

void ChannelHub::closed(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  made_.closed(id);
  // Ends already opened on this channel stay in open_ends_, but their sends from now on succeed
  // without queuing anything.
  for (auto& [end, state] : open_ends_) {
    if (state.page_id == id) state.dropping = true;
  }
}

void ChannelHub::release(std::uint64_t end) {
  std::lock_guard lock(mutex_);
  open_ends_.erase(end);
}

Result<std::shared_ptr<FrameChannel>> ChannelHub::open(const Json& reference) {
  std::lock_guard lock(mutex_);
  KESTOVA_TRY_ASSIGN(const std::uint32_t id, made_.resolve(reference));
  // End numbers are never reused, even across reset, so an end of an earlier load finds no entry
  // and fails with "the channel is gone".
  const std::uint64_t end = next_end_++;
  open_ends_.emplace(end, End{id, false});
  return std::shared_ptr<FrameChannel>(std::make_shared<HubChannel>(weak_from_this(), end, id));
}

Status ChannelHub::send(std::uint64_t end, std::uint32_t page_id, std::span<const std::uint8_t> message) {
  // The header's length field has only 32 bits.
  if (message.size() > 0xFFFFFFFFu) return error("message too large");
  bool notify = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return error("the page is gone");
    const auto at = open_ends_.find(end);
    if (at == open_ends_.end()) return error("the channel is gone");
    if (at->second.dropping) return {};
    const std::size_t cost = message.size() + kQueuedMessageCost;
    // With a 32 MiB bound and 31 MiB queued, a 1 MiB message costs 1 MiB + 64 and is refused. Its
    // end is erased, so later sends on it fail too, while what is already queued stays.
    if (queued_bytes_ + cost > max_queued_bytes_) {
      open_ends_.erase(end);
      return error("the page is not fetching its channel bytes");
    }
    queued_bytes_ += cost;
    // The batch never holds more than the bound (each message costs more
    // than its header), so neither need its storage.
    if (batch_.capacity() == 0) batch_.swap(spare_);
    const std::size_t size = batch_.size() + 8 + message.size();
    // Capacity at least doubles but is never reserved past the bound.
    if (size > batch_.capacity()) batch_.reserve(std::min(std::max(size, 2 * batch_.capacity()), max_queued_bytes_));
    std::uint8_t header[8];
    put_u32(header, page_id);
    put_u32(header + 4, static_cast<std::uint32_t>(message.size()));
    batch_.insert(batch_.end(), header, header + 8);
    batch_.insert(batch_.end(), message.begin(), message.end());
    if (!notified_) notify = notified_ = true;
  }
  // Only the first message since the last take notifies, and the notice runs after the mutex is
  // released.
  if (notify) notify_();
  return {};
}

std::vector<std::uint8_t> ChannelHub::take_batch() {
  std::vector<std::uint8_t> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(batch_);
    queued_bytes_ = 0;
    notified_ = false;
  }
  // The page's reply gets a copy of its own, and the hub keeps the storage
  // that the senders wrote for the next batch.
  std::vector<std::uint8_t> out(taken.begin(), taken.end());
  // Storage larger than kMaxSpareBytes is freed here instead of kept.
  if (taken.capacity() > kMaxSpareBytes) return out;
  taken.clear();
  std::lock_guard lock(mutex_);
  // A page gone meanwhile, or storage a send took meanwhile, keeps none.
  if (!closed_ && taken.capacity() > spare_.capacity()) spare_.swap(taken);
  return out;
}

void ChannelHub::reset() {
  std::lock_guard lock(mutex_);
  made_.clear();
  open_ends_.clear();
  // Unlike close, reset keeps spare_ for the next load.
  batch_ = {};
  queued_bytes_ = 0;
  notified_ = false;
}

void ChannelHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  made_.clear();
  open_ends_.clear();
  batch_ = {};
  spare_ = {};
  queued_bytes_ = 0;
}

std::size_t ChannelHub::queued_bytes() {
  std::lock_guard lock(mutex_);
  return queued_bytes_;
}

std::size_t ChannelHub::open_ends() {
  std::lock_guard lock(mutex_);
  return open_ends_.size();
}

std::size_t ChannelHub::page_channels() {
  std::lock_guard lock(mutex_);
  return made_.size();
}

}  // namespace kestova::host::qt
