#pragma once
// Native-to-page byte channels of one page. Senders on any thread queue
// messages; the page is told once that bytes wait and pulls every queued
// message as raw bytes in one response (no byte ever crosses as a string).
// A page load or the window's end closes every channel of the page.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "host/channel.h"

namespace kestova::host::qt {

class ChannelHub : public std::enable_shared_from_this<ChannelHub> {
 public:
  // `notify` is called (from the sending thread) when the first message of a
  // batch is queued; it must hand the notice over to the page's thread.
  explicit ChannelHub(std::function<void()> notify) : notify_(std::move(notify)) {}

  // A new channel of the page's current load, with the page's id for it.
  std::shared_ptr<FrameChannel> open(std::uint32_t page_id);

  // Every queued message, in order: [u32 channel][u32 length][bytes]… (LE).
  std::vector<std::uint8_t> take_batch();

  // The page loads afresh: its channels and their queued bytes are gone.
  void reset();
  // The window ends: nothing can be sent any more.
  void close();

  Status send(std::uint64_t generation, std::uint32_t page_id, std::span<const std::uint8_t> message);

 private:
  struct Queued {
    std::uint32_t page_id;
    std::vector<std::uint8_t> bytes;
  };
  std::function<void()> notify_;
  std::mutex mutex_;
  std::uint64_t generation_ = 1;
  bool closed_ = false;
  bool notified_ = false;
  std::set<std::uint32_t> open_ids_;
  std::deque<Queued> queue_;
};

}  // namespace kestova::host::qt
