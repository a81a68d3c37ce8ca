#pragma once
// Installs a fake display (with the virtual-screen metrics a case needs) and
// a recording fake input as the platform services for one test.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/fake/fake_display.h"
#include "platform/fake/fake_input.h"
#include "platform/platform.h"

namespace kestova::testing_support {

// Records which system metrics were asked, in order.
class MetricSpy : public platform::fake::FakeDisplay {
 public:
  std::int32_t system_metric(int index) override {
    asked.push_back(index);
    return FakeDisplay::system_metric(index);
  }
  std::vector<int> asked;
};

struct VirtualScreen {
  std::int32_t vx = 0, vy = 0, cx = 1920, cy = 1080;
};

class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { install(VirtualScreen{}); }
  void TearDown() override { platform::install({}); }

  void install(VirtualScreen s) {
    display = std::make_shared<MetricSpy>();
    display->set_system_metric(platform::SM_XVIRTUALSCREEN, s.vx);
    display->set_system_metric(platform::SM_YVIRTUALSCREEN, s.vy);
    display->set_system_metric(platform::SM_CXVIRTUALSCREEN, s.cx);
    display->set_system_metric(platform::SM_CYVIRTUALSCREEN, s.cy);
    input = std::make_shared<platform::fake::FakeInput>();
    platform::install({display, nullptr, input});
  }

  std::shared_ptr<MetricSpy> display;
  std::shared_ptr<platform::fake::FakeInput> input;
};

}  // namespace kestova::testing_support
