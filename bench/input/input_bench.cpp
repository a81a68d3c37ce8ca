// Cost of decoding the supporter's events and of turning them into records.
// Mouse moves arrive up to about once per 8 ms, so both must stay far below
// that; the fake input only records, so the injection figures are the core's
// own share of a SendInput call.
#include <benchmark/benchmark.h>

#include <memory>

#include "input/inject.h"
#include "input/remote_input_event.h"
#include "platform/fake/fake_display.h"
#include "platform/fake/fake_input.h"
#include "platform/platform.h"

namespace kestova {
namespace {

void BM_DecodeMouseMove(benchmark::State& state) {
  const Json event = Json::parse(R"({"type":"mouse_move","x":0.4375,"y":0.8125})");
  for (auto _ : state) {
    auto decoded = decode_remote_input_event(event);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodeMouseMove);

void BM_DecodeKeyDown(benchmark::State& state) {
  const Json event = Json::parse(
      R"({"type":"key_down","key":"a","code":"KeyA","ctrlKey":false,"altKey":false,"shiftKey":false,"metaKey":false})");
  for (auto _ : state) {
    auto decoded = decode_remote_input_event(event);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodeKeyDown);

struct Fakes {
  Fakes() {
    display->set_system_metric(platform::SM_CXVIRTUALSCREEN, 3840);
    display->set_system_metric(platform::SM_CYVIRTUALSCREEN, 1080);
    platform::install({display, nullptr, input});
  }
  ~Fakes() { platform::install({}); }
  std::shared_ptr<platform::fake::FakeDisplay> display = std::make_shared<platform::fake::FakeDisplay>();
  std::shared_ptr<platform::fake::FakeInput> input = std::make_shared<platform::fake::FakeInput>();
};

void BM_InjectMouseMove(benchmark::State& state) {
  Fakes fakes;
  const TargetArea monitor = MonitorRect{1920, 0, 1920, 1080};
  const RemoteInputEvent event = MouseMove{0.4375, 0.8125};
  for (auto _ : state) {
    auto status = inject_event(event, monitor);
    benchmark::DoNotOptimize(status);
    fakes.input->sent.clear();
  }
}
BENCHMARK(BM_InjectMouseMove);

void BM_InjectText55Characters(benchmark::State& state) {
  Fakes fakes;
  const RemoteInputEvent event = Text{std::string(48, 'a') + "\xed\x95\x9c\xea\xb8\x80 \xc3\xa9\xf0\x9f\x98\x80"};
  for (auto _ : state) {
    auto status = inject_event(event, std::nullopt);
    benchmark::DoNotOptimize(status);
    fakes.input->sent.clear();
  }
}
BENCHMARK(BM_InjectText55Characters);

}  // namespace
}  // namespace kestova

BENCHMARK_MAIN();
