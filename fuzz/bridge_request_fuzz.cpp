// The reader of the text a page sends over the bridge: never throws, and a
// request it cannot read still names the call id when the text had one that
// the reader could see. What it reads is well-formed: names and argument
// texts are valid UTF-8 (lone surrogate escapes read as U+FFFD). The same
// text sent as two pieces of one call joins back whole, and what it holds is
// that call or a failure answered by it.
#include <cstddef>
#include <cstdint>
#include <optional>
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

  if (size <= kMaxPendingRequestBytes) {
    RequestPieces pieces;
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    KESTOVA_FUZZ_CHECK(pieces.add(7, text.substr(0, cut), false).kind == RequestPieces::Step::Kind::Waiting);
    const RequestPieces::Step whole = pieces.add(7, text.substr(cut), true);
    KESTOVA_FUZZ_CHECK(whole.kind == RequestPieces::Step::Kind::Whole && whole.text == text);
    KESTOVA_FUZZ_CHECK(pieces.pending_bytes() == 0);
    const BridgeRequest pieced = read_pieced_request(7, whole.text);
    if (const auto* call = std::get_if<BridgeCall>(&pieced)) {
      KESTOVA_FUZZ_CHECK(call->id == 7);
    } else {
      KESTOVA_FUZZ_CHECK(std::get<UnreadableRequest>(pieced).id == std::optional<std::uint64_t>(7));
    }
  }
  return 0;
}
