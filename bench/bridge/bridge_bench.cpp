// The bridge benchmark's agent: the real Qt host with the built-in windows
// and pages, and commands of its own: "bench_ping" answers at once;
// "bench_echo" answers its arguments; "bench_stream" sends COUNT messages of
// SIZE bytes on the page's channel from a worker thread (bytes 0..3: the
// sequence number from FIRST on, little-endian). "attach_frame_channel" and
// "frame_ack" answer null at once, as the agent's own do once their work is
// done, so the page's frame relay runs against the real bridge.
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "host/app.h"
#include "host/builder.h"

namespace kestova::web {
std::map<std::string, host::Asset> embedded_assets();
}

using namespace kestova;

int main() {
  host::Builder builder;
  std::atomic<int> failed_sends{0};
  builder.invoke_handler([&](host::CommandCall& call) {
    if (call.name == "bench_ping" || call.name == "frame_ack" || call.name == "attach_frame_channel") {
      call.answer->resolve(nullptr);
      return true;
    }
    if (call.name == "bench_echo") {
      call.answer->resolve(call.args ? *call.args : Json());
      return true;
    }
    if (call.name != "bench_stream") return false;
    const Json& args = *call.args;
    auto channel = call.app->channel_from_arg(args.value("channel", Json()), call.window_label);
    if (!channel) {
      call.answer->reject(channel.error());
      return true;
    }
    const int count = args.value("count", 0);
    const int first = args.value("first", 0);
    const std::size_t size = args.value("size", 98304);
    std::thread([ch = *channel, count, first, size, &failed_sends] {
      std::vector<std::uint8_t> message(size, 0x5A);
      for (int i = first; i < first + count; ++i) {
        for (int b = 0; b < 4 && b < static_cast<int>(size); ++b) message[b] = static_cast<std::uint8_t>(i >> (8 * b));
        if (!ch->send(message)) failed_sends.fetch_add(1);
      }
    }).detach();
    call.answer->resolve(nullptr);
    return true;
  });
  host::Context context{config::builtin_config(), web::embedded_assets()};
  Status ran = host::make_runtime()->run(std::move(builder.spec()), std::move(context));
  if (!ran) std::fprintf(stderr, "bench host failed: %s\n", ran.error().c_str());
  return ran ? 0 : 1;
}
