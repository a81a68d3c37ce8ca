#pragma once
// Reading the text a page sends over its bridge. Two kinds of request:
//   {"id":N,"cmd":NAME,"args":{...}}   a command call, answered by id
//   {"channel_created":N}              the page made channel N (no answer)
// The reader never throws and never gives up silently on a call: a text it
// cannot read comes back as a failure that carries the call id whenever the
// id could be read, so that the page's call can still be answered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/json.h"

namespace kestova::host {

struct BridgeCall {
  std::uint64_t id = 0;
  std::string command;
  Json args;  // {} when the request has none
};

struct ChannelCreated {
  std::uint32_t channel = 0;
};

struct UnreadableRequest {
  std::optional<std::uint64_t> id;  // the call id, when it could be read
  std::string error;                // what the page receives as the failure
};

using BridgeRequest = std::variant<BridgeCall, ChannelCreated, UnreadableRequest>;

// A pure function of the text. A UTF-16 surrogate escape that is not half of
// a pair reads as U+FFFD (as the page itself shows it), and so does each
// ill-formed UTF-8 subpart.
BridgeRequest read_bridge_request(std::string_view text);

}  // namespace kestova::host
