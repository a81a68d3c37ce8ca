// Cost of the channel hub per picture: the stream thread's sends of one
// pass's packets and the main thread's take of the batch that the page's
// pull is answered with, for a small change (one packet of 12 KiB), a
// typical one (three of 40 KiB) and a key frame of a large screen (24 full
// packets). The batch is released after the take, as the engine's reply
// releases it once it has read it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/qt/frame_channel.h"

namespace kestova::host::qt {
namespace {

void BM_HubPass(benchmark::State& state) {
  const auto packets = static_cast<int>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1));
  auto hub = std::make_shared<ChannelHub>([] {});
  if (!hub->created(1)) state.SkipWithError("created");
  auto channel = hub->open(Json{{"__kestovaChannel", 1}});
  if (!channel) {
    state.SkipWithError("open");
    return;
  }
  std::vector<std::uint8_t> packet(size, 0x5A);
  for (auto _ : state) {
    for (int i = 0; i < packets; ++i) {
      packet[0] = static_cast<std::uint8_t>(i);
      if (!(*channel)->send(packet)) state.SkipWithError("send");
    }
    auto batch = hub->take_batch();
    benchmark::DoNotOptimize(batch.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * packets * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_HubPass)->Args({1, 12 << 10})->Args({3, 40 << 10})->Args({24, 96 << 10});

}  // namespace
}  // namespace kestova::host::qt

BENCHMARK_MAIN();
