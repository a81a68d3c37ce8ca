#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/qt/frame_channel.h"

namespace kestova::host::qt {
namespace {

struct Message {
  std::uint32_t channel;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Message&) const = default;
};

std::vector<Message> split(const std::vector<std::uint8_t>& batch) {
  std::vector<Message> out;
  std::size_t at = 0;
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
  EXPECT_EQ(at, batch.size());
  return out;
}

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) { return {list.begin(), list.end()}; }

TEST(ChannelHub, BatchesMessagesInOrderAndHandsEachOutOnce) {
  int notices = 0;
  auto hub = std::make_shared<ChannelHub>([&] { ++notices; });
  auto one = hub->open(1);
  auto two = hub->open(2);
  ASSERT_TRUE(one->send(bytes({1})));
  ASSERT_TRUE(two->send(bytes({})));
  ASSERT_TRUE(one->send(bytes({2, 3})));
  EXPECT_EQ(notices, 1);  // one notice per batch
  EXPECT_EQ(split(hub->take_batch()),
            (std::vector<Message>{{1, bytes({1})}, {2, bytes({})}, {1, bytes({2, 3})}}));
  EXPECT_TRUE(hub->take_batch().empty());
  ASSERT_TRUE(two->send(bytes({9})));
  EXPECT_EQ(notices, 2);
  EXPECT_EQ(split(hub->take_batch()), (std::vector<Message>{{2, bytes({9})}}));
}

TEST(ChannelHub, SendsFailOnceThePageLoadsAfreshOrIsGone) {
  auto hub = std::make_shared<ChannelHub>([] {});
  auto before = hub->open(1);
  ASSERT_TRUE(before->send(bytes({1})));
  hub->reset();
  EXPECT_TRUE(hub->take_batch().empty()) << "bytes for the old page are dropped";
  const Status stale = before->send(bytes({2}));
  EXPECT_FALSE(stale);
  EXPECT_EQ(stale.error(), "the channel is gone");
  auto after = hub->open(1);  // the new page reuses the id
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
    channel = hub->open(7);
  }
  const Status s = channel->send(bytes({1}));
  EXPECT_FALSE(s);
  EXPECT_EQ(s.error(), "the page is gone");
}

TEST(ChannelHub, MessagesFromSeveralThreadsArriveCompleteAndInEachSendersOrder) {
  std::atomic<int> notices{0};
  auto hub = std::make_shared<ChannelHub>([&] { notices.fetch_add(1); });
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto channel = hub->open(static_cast<std::uint32_t>(t + 1));
      for (int i = 0; i < kEach; ++i) {
        std::vector<std::uint8_t> m(4 + (i % 7));
        m[0] = static_cast<std::uint8_t>(i);
        m[1] = static_cast<std::uint8_t>(i >> 8);
        ASSERT_TRUE(channel->send(m));
      }
    });
  }
  std::vector<Message> got;
  while (got.size() < std::size_t(kThreads * kEach)) {
    auto part = split(hub->take_batch());
    got.insert(got.end(), part.begin(), part.end());
    std::this_thread::yield();
  }
  for (auto& th : threads) th.join();
  auto rest = split(hub->take_batch());
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), std::size_t(kThreads * kEach));
  std::vector<int> next(kThreads + 1, 0);
  for (const auto& m : got) {
    const int i = m.bytes[0] | m.bytes[1] << 8;
    EXPECT_EQ(i, next[m.channel]) << "channel " << m.channel;
    EXPECT_EQ(m.bytes.size(), std::size_t(4 + i % 7));
    next[m.channel] = i + 1;
  }
  EXPECT_GE(notices.load(), 1);
}

}  // namespace
}  // namespace kestova::host::qt
