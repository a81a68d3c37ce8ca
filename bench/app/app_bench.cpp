// Cost of the most frequent command (frame_ack, once per frame packet)
// through the whole dispatcher on the memory host, of turning down an
// unknown name (all 21 comparisons), and of decoding a ticket link.
#include <benchmark/benchmark.h>

#include "app/dispatcher.h"
#include "app/run.h"
#include "app/ticket.h"
#include "config/app_config.h"
#include "host/memory/memory_app.h"
#include "platform/fake/fake_services.h"

namespace kestova {
namespace {

class NullAnswer final : public host::CallAnswer {
 public:
  void resolve(const Json& value) override { benchmark::DoNotOptimize(&value); }
  void reject(const Json& failure) override { benchmark::DoNotOptimize(&failure); }
};

struct Agent {
  host::Builder builder = assemble_app(platform::fake::make_fake_services());
  host::memory::MemoryApp app{config::windows(), std::move(builder.spec().states)};
};

void BM_FrameAckDispatch(benchmark::State& state) {
  Agent agent;
  const Json args = {{"congested", false}};
  NullAnswer answer;
  for (auto _ : state) {
    host::CommandCall call{"frame_ack", &args, "main", &agent.app, &answer};
    benchmark::DoNotOptimize(invoke_handler(call));
  }
}
BENCHMARK(BM_FrameAckDispatch);

void BM_UnknownName(benchmark::State& state) {
  Agent agent;
  const Json args = Json::object();
  NullAnswer answer;
  for (auto _ : state) {
    host::CommandCall call{"get_virtual_desktop_metricz", &args, "main", &agent.app, &answer};
    benchmark::DoNotOptimize(invoke_handler(call));
  }
}
BENCHMARK(BM_UnknownName);

void BM_ParseJoinTicket(benchmark::State& state) {
  const std::string link = "kestova://join?session=1&t=eyJhbGciOiJIUzI1NiJ9.eyJzaWQiOiIxMjM0NTY3OCJ9%2Babc%3D%3D";
  for (auto _ : state) benchmark::DoNotOptimize(parse_join_ticket(link));
}
BENCHMARK(BM_ParseJoinTicket);

}  // namespace
}  // namespace kestova

BENCHMARK_MAIN();
