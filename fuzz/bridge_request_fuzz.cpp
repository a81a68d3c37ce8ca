// The reader of the text a page sends over the bridge: never throws, and a
// request it cannot read still names the call id when the text had one that
// the reader could see. What it reads is well-formed: names and argument
// texts are valid UTF-8 (lone surrogate escapes read as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/bridge_request.h"
#include "support/check.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestova::host;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const BridgeRequest request = read_bridge_request(text);
  if (const auto* call = std::get_if<BridgeCall>(&request)) {
    KESTOVA_FUZZ_CHECK(kestova::utf8_lossy(call->command) == call->command);
    // The arguments can be written out again (no invalid UTF-8 inside).
    const std::string dumped = call->args.dump();
    KESTOVA_FUZZ_CHECK(!dumped.empty());
  } else if (const auto* bad = std::get_if<UnreadableRequest>(&request)) {
    KESTOVA_FUZZ_CHECK(!bad->error.empty());
  }
  // A pure function of the text.
  KESTOVA_FUZZ_CHECK(read_bridge_request(text).index() == request.index());
  return 0;
}
