// The acknowledgement path: matching the name and decoding `congested`
// allocate nothing, nor does turning down an unknown name.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "agent_fixture.h"
#include "app/dispatcher.h"
#include "stream/stream_control.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Kept out of line: where the compiler inlines a replaced operator delete,
// it sees std::free release what operator new returned and warns of a
// mismatch (-Wmismatched-new-delete), although both sides use malloc.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kestova {
namespace {

// An answer that records without allocating.
class CountingAnswer final : public host::CallAnswer {
 public:
  void resolve(const Json& value) override {
    ++resolved;
    null_answer = value.is_null();
  }
  void reject(const Json&) override { ++rejected; }
  int resolved = 0;
  int rejected = 0;
  bool null_answer = false;
};

using AckPath = testing::AgentFixture;

TEST_F(AckPath, FrameAckAllocatesNothing) {
  const Json args = {{"congested", true}};
  CountingAnswer answer;
  host::CommandCall call{"frame_ack", &args, "main", &app(), &answer};
  allocations = 0;
  counting = true;
  const bool handled = invoke_handler(call);
  counting = false;
  EXPECT_TRUE(handled);
  EXPECT_EQ(answer.resolved, 1);
  EXPECT_TRUE(answer.null_answer);
  EXPECT_EQ(allocations.load(), 0);
}

TEST_F(AckPath, UnknownNameAllocatesNothing) {
  const Json args = Json::object();
  CountingAnswer answer;
  host::CommandCall call{"frame_ack_", &args, "main", &app(), &answer};
  allocations = 0;
  counting = true;
  const bool handled = invoke_handler(call);
  counting = false;
  EXPECT_FALSE(handled);
  EXPECT_EQ(answer.resolved + answer.rejected, 0);
  EXPECT_EQ(allocations.load(), 0);
}

TEST_F(AckPath, CounterSeesAllocations) {
  // The failure path builds its text, so the counter must see it.
  const Json args = {{"congested", 1}};
  CountingAnswer answer;
  host::CommandCall call{"frame_ack", &args, "main", &app(), &answer};
  allocations = 0;
  counting = true;
  invoke_handler(call);
  counting = false;
  EXPECT_EQ(answer.rejected, 1);
  EXPECT_GT(allocations.load(), 0);
}

}  // namespace
}  // namespace kestova
