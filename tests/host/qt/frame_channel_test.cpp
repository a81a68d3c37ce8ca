/*
 * Exercises the path of channel bytes from native senders to the page. The page declares an id
 * with created. A command turns a {"__kestovaChannel": id} reference into a native end with open.
 * Sends from any end are appended to one byte batch that the page drains with take_batch, and a
 * notice callback fires when a batch starts. reset, close, closed, hub destruction, the per-page
 * channel limit, the queue's byte bound and concurrent senders are each checked for what later
 * sends return. split decodes the batch format so results can be compared as messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/qt/frame_channel.h"

namespace kestova::host::qt {
namespace {

// One decoded message, with a defaulted == so whole batches compare through EXPECT_EQ.
struct Message {
  std::uint32_t channel;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Message&) const = default;
};

// Decodes a batch as back-to-back records. Each record has an 8-byte header, a little-endian
// channel id and then a little-endian payload length, followed by that many payload bytes.
std::vector<Message> split(const std::vector<std::uint8_t>& batch) {
  std::vector<Message> out;
  std::size_t at = 0;
  // Reads a little-endian uint32 at i; bytes 01 00 00 00 give 1.
  auto u32 = [&](std::size_t i) {
    return std::uint32_t(batch[i]) | std::uint32_t(batch[i + 1]) << 8 | std::uint32_t(batch[i + 2]) << 16 |
           std::uint32_t(batch[i + 3]) << 24;
  };
  while (at + 8 <= batch.size()) {
    const auto channel = u32(at), length = u32(at + 4);
    at += 8;
    out.push_back({channel, std::vector<std::uint8_t>(batch.begin() + at, batch.begin() + at + length)});
    at += length;
  }
  // Trailing bytes too few to form a header leave at short of the end and fail this check.
  EXPECT_EQ(at, batch.size());
  return out;
}

// Builds a byte vector from int literals, e.g. bytes({2, 3}).
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) { return {list.begin(), list.end()}; }

// The JSON form in which a page passes a channel to a command. open reads the id from this exact
// key.
Json ref(std::uint32_t id) { return Json{{"__kestovaChannel", id}}; }

// The page makes channel `id` and passes it to a command.
std::shared_ptr<FrameChannel> made_and_opened(ChannelHub& hub, std::uint32_t id) {
  // Both steps are expectations rather than assertions, so a failure is recorded and the helper
  // returns nullptr instead of aborting the test.
  EXPECT_TRUE(hub.created(id));
  auto channel = hub.open(ref(id));
  EXPECT_TRUE(channel) << channel.error();
  return channel ? *channel : nullptr;
}

// A notice fires when the queue goes from empty to holding a batch, not once per message. Three
// sends give one notice, and the first send after the batch is taken gives the second.
TEST(ChannelHub, BatchesMessagesInOrderAndHandsEachOutOnce) {
  int notices = 0;
  auto hub = std::make_shared<ChannelHub>([&] { ++notices; });
  auto one = made_and_opened(*hub, 1);
  auto two = made_and_opened(*hub, 2);
  ASSERT_TRUE(one->send(bytes({1})));
  ASSERT_TRUE(two->send(bytes({})));
  ASSERT_TRUE(one->send(bytes({2, 3})));
  EXPECT_EQ(notices, 1);  // one notice per batch
  // Messages from both channels interleave in send order, and an empty payload still gets its own
  // 8-byte header.
  EXPECT_EQ(split(hub->take_batch()), (std::vector<Message>{{1, bytes({1})}, {2, bytes({})}, {1, bytes({2, 3})}}));
  EXPECT_TRUE(hub->take_batch().empty());
  ASSERT_TRUE(two->send(bytes({9})));
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(split(hub->take_batch()), (std::vector<Message>{{2, bytes({9})}}));
}

// reset models a fresh page load: queued bytes are dropped, ends opened earlier fail with "the
// channel is gone", and ids must be created again before open accepts them. close models the page
// going away and gives a different error.
TEST(ChannelHub, SendsFailOnceThePageLoadsAfreshOrIsGone) {
  auto hub = std::make_shared<ChannelHub>([] {});
  auto before = made_and_opened(*hub, 1);
  ASSERT_TRUE(before->send(bytes({1})));
  hub->reset();
  EXPECT_TRUE(hub->take_batch().empty()) << "bytes for the old page are dropped";
  const Status stale = before->send(bytes({2}));
  EXPECT_FALSE(stale);
  EXPECT_EQ(stale.error(), "the channel is gone");
  EXPECT_FALSE(hub->open(ref(1))) << "the new page has not made channel 1 yet";
  // Reusing id 1 gives a new working end while the old end stays failed, so an end belongs to the
  // page load in which it was opened, not to the id alone.
  auto after = made_and_opened(*hub, 1);  // the new page reuses the id
  EXPECT_TRUE(after->send(bytes({3})));
  EXPECT_FALSE(before->send(bytes({4})));
  hub->close();
  const Status closed = after->send(bytes({5}));
  EXPECT_FALSE(closed);
  EXPECT_EQ(closed.error(), "the page is gone");
}

TEST(ChannelHub, AChannelOutlivingItsHubFails) {
  std::shared_ptr<FrameChannel> channel;
  {
    auto hub = std::make_shared<ChannelHub>([] {});
    channel = made_and_opened(*hub, 7);
  }
  // The hub's last shared_ptr was released when the inner block ended; a send then reports the
  // same error as after an explicit close.
  const Status s = channel->send(bytes({1}));
  EXPECT_FALSE(s);
  EXPECT_EQ(s.error(), "the page is gone");
}

// Four threads each create, open and send 500 messages on their own channel while the main thread
// drains concurrently. Message i carries i in its first two bytes (little-endian) and has 4 + i%7
// bytes, so the checks can find any loss, split or reorder within a channel. No order across
// channels is required.
TEST(ChannelHub, MessagesFromSeveralThreadsArriveCompleteAndInEachSendersOrder) {
  std::atomic<int> notices{0};
  auto hub = std::make_shared<ChannelHub>([&] { notices.fetch_add(1); });
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto channel = made_and_opened(*hub, static_cast<std::uint32_t>(t + 1));
      ASSERT_TRUE(channel);
      for (int i = 0; i < kEach; ++i) {
        std::vector<std::uint8_t> m(4 + (i % 7));
        m[0] = static_cast<std::uint8_t>(i);
        m[1] = static_cast<std::uint8_t>(i >> 8);
        ASSERT_TRUE(channel->send(m));
      }
    });
  }
  std::vector<Message> got;
  // Drains until all 2000 messages have arrived. The take after the joins picks up anything still
  // queued.
  while (got.size() < std::size_t(kThreads * kEach)) {
    auto part = split(hub->take_batch());
    got.insert(got.end(), part.begin(), part.end());
    std::this_thread::yield();
  }
  for (auto& th : threads) th.join();
  auto rest = split(hub->take_batch());
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), std::size_t(kThreads * kEach));
  // Indexed by channel id 1 to 4; slot 0 is unused.
  std::vector<int> next(kThreads + 1, 0);
  for (const auto& m : got) {
    // Rebuilds i from its two bytes; i = 300 was sent as 44 and 1, and 44 + 1*256 = 300.
    const int i = m.bytes[0] | m.bytes[1] << 8;
    EXPECT_EQ(i, next[m.channel]) << "channel " << m.channel;
    EXPECT_EQ(m.bytes.size(), std::size_t(4 + i % 7));
    next[m.channel] = i + 1;
  }
  EXPECT_GE(notices.load(), 1);
}

// open accepts only the exact reference key holding an id the page created. Another id, another
// key, id 0 and a bare string are all refused.
TEST(ChannelHub, OpensOnlyChannelsThePageMade) {
  auto hub = std::make_shared<ChannelHub>([] {});
  ASSERT_TRUE(hub->created(2));
  for (const Json& value : {ref(1), ref(3), Json{{"channel", 2}}, Json{{"__kestovaChannel", 0}}, Json("2")}) {
    EXPECT_FALSE(hub->open(value)) << value;
  }
  const auto refused = hub->open(ref(1));
  EXPECT_EQ(refused.error(), "channel 1 is not a channel of the calling page");
  EXPECT_TRUE(hub->open(ref(2)));
}

// The page closed a channel: its bytes no longer queue, and its sends still
// succeed, so the stream thread on it ends by its generation and never ends
// the page's current stream with a failed send.
TEST(ChannelHub, AChannelThePageClosedIsForgottenAndItsBytesDropped) {
  int notices = 0;
  auto hub = std::make_shared<ChannelHub>([&] { ++notices; });
  auto old = made_and_opened(*hub, 1);
  auto current = made_and_opened(*hub, 2);
  ASSERT_TRUE(old->send(bytes({1})));
  hub->closed(1);
  // After closed(1), sends on that end still succeed but queue nothing. The message queued before
  // the close stays in the batch.
  EXPECT_TRUE(old->send(bytes({2})));
  EXPECT_TRUE(current->send(bytes({3})));
  EXPECT_EQ(split(hub->take_batch()), (std::vector<Message>{{1, bytes({1})}, {2, bytes({3})}}))
      << "what was queued before stays; nothing after";
  // Even a 1 MiB send (1 << 20 bytes) on the closed channel adds nothing to queued_bytes.
  EXPECT_TRUE(old->send(std::vector<std::uint8_t>(1 << 20)));
  EXPECT_EQ(hub->queued_bytes(), 0u);
  EXPECT_FALSE(hub->open(ref(1))) << "a closed channel cannot be passed again";
  // Two channels were created and one closed, leaving one that the page still holds.
  EXPECT_EQ(hub->page_channels(), 1u);
}

TEST(ChannelHub, NativeEndsAreForgottenWhenTheirStreamEnds) {
  auto hub = std::make_shared<ChannelHub>([] {});
  ASSERT_TRUE(hub->created(1));
  // Each end is released at the end of its iteration and leaves open_ends, so repeated opens do
  // not pile up; holding one end keeps the count at 1.
  for (int i = 0; i < 1000; ++i) {
    auto end = hub->open(ref(1));
    ASSERT_TRUE(end);
    ASSERT_TRUE((*end)->send(bytes({})));
  }
  EXPECT_EQ(hub->open_ends(), 0u);
  auto kept = hub->open(ref(1));
  EXPECT_EQ(hub->open_ends(), 1u);
}

TEST(ChannelHub, RefusesChannelsPastTheBoundOfAPage) {
  auto hub = std::make_shared<ChannelHub>([] {});
  // kMaxPageChannels bounds the live ids of a page; closing one frees a slot for a new id.
  for (std::uint32_t id = 1; id <= kMaxPageChannels; ++id) ASSERT_TRUE(hub->created(id));
  EXPECT_FALSE(hub->created(kMaxPageChannels + 1));
  EXPECT_FALSE(hub->open(ref(kMaxPageChannels + 1)));
  hub->closed(1);
  EXPECT_TRUE(hub->created(kMaxPageChannels + 1));
  EXPECT_TRUE(hub->open(ref(kMaxPageChannels + 1)));
}

// A page that stops fetching: its queue stops at the bound, the send that
// does not fit fails and ends its channel, and what was queued stays whole.
TEST(ChannelHub, TheQueueOfAPageThatStopsFetchingIsBounded) {
  // Each queued message costs its payload plus kQueuedMessageCost, so this bound fits exactly ten
  // 100-byte packets. The eleventh send fails, and queued_bytes then equals the bound.
  constexpr std::size_t kBound = 10 * (100 + kQueuedMessageCost);
  auto hub = std::make_shared<ChannelHub>([] {}, kBound);
  auto stream = made_and_opened(*hub, 1);
  auto other = made_and_opened(*hub, 2);
  auto quiet = made_and_opened(*hub, 3);
  const std::vector<std::uint8_t> packet(100, 0x5A);
  int sent = 0;
  Status last;
  while ((last = stream->send(packet)) && sent < 1000) ++sent;
  EXPECT_EQ(sent, 10);
  EXPECT_EQ(last.error(), "the page is not fetching its channel bytes");
  EXPECT_EQ(hub->queued_bytes(), kBound);
  EXPECT_EQ(stream->send(bytes({})).error(), "the channel is gone") << "an ended channel stays ended";
  // A send refused for lack of room ends that channel too, even though it had queued nothing.
  EXPECT_FALSE(other->send(bytes({1}))) << "the queue is full for every channel of the page";

  const auto got = split(hub->take_batch());
  ASSERT_EQ(got.size(), 10u);
  for (const auto& m : got) EXPECT_EQ(m, (Message{1, packet}));
  EXPECT_EQ(hub->queued_bytes(), 0u);
  EXPECT_FALSE(stream->send(packet)) << "fetching again does not revive the ended channel";
  EXPECT_FALSE(other->send(bytes({1}))) << "its failed send ended it as well";
  EXPECT_TRUE(quiet->send(bytes({1}))) << "a channel that never failed goes on";
  // A fresh open of id 1 gives a new end that sends normally once the queue has room.
  EXPECT_TRUE(made_and_opened(*hub, 1)->send(packet)) << "the page can pass its channel again";
}

TEST(ChannelHub, EmptyMessagesCountTowardsTheBoundToo) {
  // The bound is four message costs, so four empty sends fit and the fifth does not; the
  // per-message cost applies even to a zero-byte payload.
  auto hub = std::make_shared<ChannelHub>([] {}, 4 * kQueuedMessageCost);
  auto channel = made_and_opened(*hub, 1);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(channel->send(bytes({})));
  EXPECT_FALSE(channel->send(bytes({})));
}

TEST(ChannelHub, AMessageLargerThanTheBoundFailsAtOnce) {
  // A payload as large as the whole bound cannot fit once the per-message cost is added, so the
  // first send fails and nothing is queued.
  auto hub = std::make_shared<ChannelHub>([] {}, 1000);
  auto channel = made_and_opened(*hub, 1);
  EXPECT_FALSE(channel->send(std::vector<std::uint8_t>(1000)));
  EXPECT_TRUE(hub->take_batch().empty());
}

}  // namespace
}  // namespace kestova::host::qt
