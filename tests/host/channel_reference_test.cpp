/*
 * Checks read_channel_reference, which accepts only an object whose single key is the reference
 * key holding an integer from 1 to 4294967295. It also checks PageChannels, which records the
 * channels a page announced and resolves a reference only to one of those. Refusals are compared
 * by exact text: a wrong shape ends in kShape and a bad id ends in kRange. A page is bounded at
 * kMaxPageChannels open channels; closed() frees a place and clear() forgets all of them.
 */
#include <gtest/gtest.h>

#include "host/channel_reference.h"

namespace kestova::host {
namespace {

struct RefusedCase {
  const char* name;
  Json value;
  std::string error;
};

class RefusedReference : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedReference, WithTheReadersText) {
  const auto& c = GetParam();
  const auto got = read_channel_reference(c.value);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), c.error);
}

// Error suffixes: kShape follows the described type when the value is not a one-key reference
// object, and kRange follows the described value when the key holds no integer in range.
const std::string kShape = ", expected a channel reference {\"__kestovaChannel\":ID}";
const std::string kRange = ", expected a channel id from 1 to 4294967295";

// A string id is reported as a range error, not a shape error, because the shape test concerns
// only the object's keys; negative and too-large ids are described with their integer text.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedReference,
    ::testing::Values(
        RefusedCase{"a_string", Json("x"), "invalid type: string \"x\"" + kShape},
        RefusedCase{"another_key", Json{{"nope", 1}}, "invalid type: map" + kShape},
        RefusedCase{"the_old_memory_form", Json{{"channel", 1}}, "invalid type: map" + kShape},
        RefusedCase{"an_extra_key", Json{{"__kestovaChannel", 1}, {"x", 2}}, "invalid type: map" + kShape},
        RefusedCase{"id_zero", Json{{"__kestovaChannel", 0}}, "invalid value: integer `0`" + kRange},
        RefusedCase{"id_negative", Json{{"__kestovaChannel", -1}}, "invalid value: integer `-1`" + kRange},
        RefusedCase{"id_too_large", Json{{"__kestovaChannel", 4294967296u}},
                    "invalid value: integer `4294967296`" + kRange},
        RefusedCase{"id_a_string", Json{{"__kestovaChannel", "1"}}, "invalid value: string \"1\"" + kRange}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelReference, ReadsTheWireShape) {
  EXPECT_EQ(read_channel_reference(Json::parse(R"({"__kestovaChannel":1})")).value(), 1u);
  EXPECT_EQ(read_channel_reference(Json::parse(R"({"__kestovaChannel":4294967295})")).value(), 4294967295u);
  // Json{{key, 9}} stores 9 as a signed integer, unlike the parsed texts above, and must be
  // accepted just the same.
  EXPECT_EQ(read_channel_reference(Json{{"__kestovaChannel", 9}}).value(), 9u) << "held as a signed integer";
}

// resolve checks the shape first, then membership: 7 fails until created(7), 8 was never
// announced, and after clear() 7 is unknown again.
TEST(PageChannels, ResolvesOnlyChannelsThePageMadeInThisLoad) {
  PageChannels page;
  const Json seven = Json::parse(R"({"__kestovaChannel":7})");
  auto before = page.resolve(seven);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), "channel 7 is not a channel of the calling page");
  ASSERT_TRUE(page.created(7));
  EXPECT_EQ(page.resolve(seven).value(), 7u);
  EXPECT_FALSE(page.resolve(Json::parse(R"({"__kestovaChannel":8})")));
  EXPECT_FALSE(page.resolve(Json{{"channel", 7}})) << "the shape is checked first";
  page.clear();
  EXPECT_FALSE(page.resolve(seven)) << "a new load has made no channel yet";
}

// One million notices of distinct channels: the page holds at most the
// bound open at once, and a channel it closed is forgotten and frees a place.
TEST(PageChannels, APageHoldsABoundedNumberOfChannelsOpenAndForgetsClosedOnes) {
  PageChannels page;
  std::uint32_t refused = 0;
  for (std::uint32_t id = 1; id <= 1'000'000; ++id) {
    if (const Status made = page.created(id); !made) {
      ++refused;
      if (refused == 1) {
        EXPECT_EQ(made.error(), "a page holds at most 256 channels open at once");
      }
    }
  }
  // Of one million distinct ids only kMaxPageChannels are held, every other one is refused, and
  // the refusal text names the bound 256.
  EXPECT_EQ(page.size(), kMaxPageChannels);
  EXPECT_EQ(refused, 1'000'000 - kMaxPageChannels);
  const Json first = Json{{"__kestovaChannel", 1}};
  // Announcing id 1 again while it is held succeeds without taking a place. Closing it frees
  // exactly one place, so 1000001 fits and 1000002 does not.
  EXPECT_TRUE(page.created(1)) << "a channel the page holds may be announced again";
  page.closed(1);
  EXPECT_FALSE(page.resolve(first)) << "a closed channel is forgotten";
  EXPECT_TRUE(page.created(1'000'001)) << "its place is free again";
  EXPECT_FALSE(page.created(1'000'002));
}

}  // namespace
}  // namespace kestova::host
