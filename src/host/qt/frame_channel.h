#pragma once
// Native-to-page byte channels of one page. Senders on any thread queue
// messages; the hub calls its notice once that bytes wait, and the page pulls
// every queued message as raw bytes in one response (no byte ever crosses as
// a string). PagePull (page_pull.h) answers the pulls.
// A page load or the window's end closes every channel of the page. A page
// that closes one channel gets no more of its bytes; sends on it still
// succeed (the page drops what reaches a closed channel all the same), so a
// stream thread that is about to end does not end the current stream too.
//
// The queue is bounded: a page that stops fetching must not grow the
// agent's memory without end. A send that would take the queue past the
// bound fails and ends its channel (later sends on it fail too), so a page
// never sees a stream with a hole in it; what was queued before stays for
// the page to fetch.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/channel.h"
#include "host/channel_reference.h"

namespace kestova::host::qt {

// The stream thread keeps one frame in flight and sends the next only after
// the page acknowledged it or 600 ms passed; a page that keeps up has never
// more than about one frame queued. 32 MiB holds four key frames of a
// 3840 x 2160 screen of noise (about 8 MiB each at quality 62, the worst
// content there is), and is what a page that stopped fetching may cost.
inline constexpr std::size_t kMaxQueuedBytes = std::size_t{32} << 20;
// The largest batch storage that the hub keeps for the next batch (storage
// written afresh pays a page fault for each of its pages); it is what a page
// costs beyond its queue while its stream is idle.
inline constexpr std::size_t kMaxSpareBytes = std::size_t{4} << 20;
// What one queued message costs besides its bytes (its entry and its header
// in the batch), so that a flood of empty messages is bounded too.
inline constexpr std::size_t kQueuedMessageCost = 64;

class ChannelHub : public std::enable_shared_from_this<ChannelHub> {
 public:
  // `notify` is called (from the sending thread) when the first message of a
  // batch is queued; it must hand the notice over to the page's thread.
  explicit ChannelHub(std::function<void()> notify, std::size_t max_queued_bytes = kMaxQueuedBytes)
      : notify_(std::move(notify)), max_queued_bytes_(max_queued_bytes) {}

  // The page made channel `id` in its current load; refused past the
  // bound of channels a page holds open (kMaxPageChannels).
  Status created(std::uint32_t id);
  // The page closed channel `id`: it is forgotten, and what its native ends
  // send from now on is dropped.
  void closed(std::uint32_t id);
  // A native end is gone (its stream thread ended): it is forgotten.
  void release(std::uint64_t end);
  // The native end of a channel the page made (a command argument
  // {"__kestovaChannel":ID}); fails for any other value.
  Result<std::shared_ptr<FrameChannel>> open(const Json& reference);

  // Every queued message, in order: [u32 channel][u32 length][bytes]… (LE).
  std::vector<std::uint8_t> take_batch();

  // The page loads afresh: its channels and their queued bytes are gone.
  void reset();
  // The window ends: nothing can be sent any more.
  void close();

  // A send on the native end `end` of the page's channel `page_id`.
  Status send(std::uint64_t end, std::uint32_t page_id, std::span<const std::uint8_t> message);

  std::size_t queued_bytes();
  // How many native ends and page channels the hub keeps (for tests).
  std::size_t open_ends();
  std::size_t page_channels();

 private:
  std::function<void()> notify_;
  const std::size_t max_queued_bytes_;
  std::mutex mutex_;
  bool closed_ = false;
  bool notified_ = false;
  PageChannels made_;
  // Each open() makes a native end of its own; an end that failed, or that
  // belongs to an earlier load, never sends again.
  struct End {
    std::uint32_t page_id;
    bool dropping;  // the page closed the channel
  };
  std::uint64_t next_end_ = 1;
  std::map<std::uint64_t, End> open_ends_;
  // Every queued message, already framed as take_batch hands it out: a send
  // writes its bytes once, and a take copies the whole batch out for the
  // reply and keeps the storage (see take_batch).
  std::vector<std::uint8_t> batch_;
  std::vector<std::uint8_t> spare_;  // empty, kept for its capacity
  std::size_t queued_bytes_ = 0;     // with kQueuedMessageCost per message
};

}  // namespace kestova::host::qt
