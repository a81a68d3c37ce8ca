// Input with a platform service missing behaves as monitors.cpp does for a
// missing display: nothing is dereferenced, each read degrades to what a
// failed system call gives (metrics 0, no window, a refused record).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "input/coords.h"
#include "input/inject.h"
#include "input/send_input.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_input.h"
#include "platform/platform.h"

namespace kestova {
namespace {

enum class Missing { Display, Input, Both };

struct AbsentCase {
  const char* name;
  Missing missing;
};

class AbsentService : public testing::TestWithParam<AbsentCase> {
 protected:
  void SetUp() override {
    auto display = std::make_shared<platform::fake::FakeDisplay>();
    display->set_system_metric(platform::SM_CXVIRTUALSCREEN, 1000);
    display->set_system_metric(platform::SM_CYVIRTUALSCREEN, 1000);
    input = std::make_shared<platform::fake::FakeInput>();
    input->set_windows({{0, 0, 1000, 1000, platform::fake::FakeInput::kDefaultProcessId}});
    const Missing m = GetParam().missing;
    platform::install({m == Missing::Input ? display : nullptr, nullptr, m == Missing::Display ? input : nullptr});
  }
  void TearDown() override { platform::install({}); }
  bool has_input() const { return GetParam().missing == Missing::Display; }

  std::shared_ptr<platform::fake::FakeInput> input;
};

TEST_P(AbsentService, MapsWithoutTheDisplayAsOnAZeroScreen) {
  // The desktop mapping needs no metric; a monitor target maps against a
  // virtual screen of metrics 0 (its size taken as 1), as when every read
  // answers 0.
  EXPECT_EQ(to_absolute_coords(0.5, 0.25, std::nullopt), (AbsolutePoint{32768, 16384}));
  const AbsolutePoint mapped = to_absolute_coords(0.5, 0.5, MonitorRect{0, 0, 100, 100});
  if (GetParam().missing == Missing::Input) {
    EXPECT_EQ(mapped, (AbsolutePoint{3277, 3277}));  // pixel 50 of 1000
  } else {
    EXPECT_EQ(mapped, (AbsolutePoint{65535, 65535}));
  }
}

TEST_P(AbsentService, FindsNoOwnWindowWithoutInput) {
  // The own window covers the screen: only the input service can tell.
  EXPECT_EQ(is_own_window_at(0.5, 0.5, std::nullopt), has_input());
  EXPECT_EQ(is_own_window_at(0.5, 0.5, MonitorRect{0, 0, 100, 100}), has_input());
}

TEST_P(AbsentService, RefusesRecordsWithoutInput) {
  Status sent = send_one_input(platform::MouseRecord{0, 0, 0, 0x8001});
  EXPECT_EQ(sent.ok(), has_input());
  if (!sent) {
    EXPECT_EQ(sent.error(), "SendInput 실패");
  }

  Status typed = inject_event(Text{"a"}, std::nullopt);
  EXPECT_EQ(typed.ok(), has_input());
  if (!typed) {
    EXPECT_EQ(typed.error(), "SendInput 실패");
  }
}

INSTANTIATE_TEST_SUITE_P(Services, AbsentService,
                         testing::Values(AbsentCase{"no_display", Missing::Display},
                                         AbsentCase{"no_input", Missing::Input}, AbsentCase{"neither", Missing::Both}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestova
