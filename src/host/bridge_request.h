#pragma once
// Reading the text a page sends over its bridge. Three kinds of request:
//   {"id":N,"cmd":NAME,"args":{...}}   a command call, answered by id
//   {"channel_created":N}              the page made channel N (no answer)
//   {"channel_closed":N}               the page is done with channel N (no answer)
// The reader never throws and never gives up silently on a call: a text it
// cannot read comes back as a failure that carries the call id whenever the
// id could be read, so that the page's call can still be answered.
#include <cstddef>
#include <cstdint>
#include <map>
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

struct ChannelClosed {
  std::uint32_t channel = 0;
};

struct UnreadableRequest {
  std::optional<std::uint64_t> id;  // the call id, when it could be read
  std::string error;                // what the page receives as the failure
};

using BridgeRequest = std::variant<BridgeCall, ChannelCreated, ChannelClosed, UnreadableRequest>;

// A pure function of the text. A UTF-16 surrogate escape that is not half of
// a pair reads as U+FFFD (as the page itself shows it), and so does each
// ill-formed UTF-8 subpart.
BridgeRequest read_bridge_request(std::string_view text);

// What one page may hold of requests whose last piece has not come yet. The
// longest request the pages make is an annotation message relayed whole (a
// data channel message of at most 256 KiB); a page that sends pieces and
// never the last one must not grow the agent's memory without end.
inline constexpr std::size_t kMaxPendingRequestBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxPendingRequests = 16;

// The pieces of a page's long requests, joined by call id. Every piece names
// its call, so pieces of several calls may interleave and a call sent whole
// meanwhile is not touched. Past the bounds the call is refused by its id
// and its pieces are dropped, the ones still to come included.
class RequestPieces {
 public:
  // What a piece led to: nothing yet, a whole request to read, or a refusal
  // that the call `id` is to be answered with.
  struct Step {
    enum class Kind { Waiting, Whole, Refused } kind = Kind::Waiting;
    std::string text;  // Whole: the request; Refused: the failure text
  };

  // One piece (UTF-8) of call `id`; `last` completes it.
  Step add(std::uint64_t id, std::string_view piece, bool last);
  // The page loads afresh: requests it never completed are gone.
  void clear();
  std::size_t pending_bytes() const { return bytes_; }

 private:
  struct Pending {
    std::string text;
    bool refused = false;  // its later pieces are dropped
  };
  std::map<std::uint64_t, Pending> pending_;
  std::size_t bytes_ = 0;
};

// Reads the request joined from the pieces of call `id`: that call, or a
// failure to answer it with (the pieces hold a call of another id, a notice,
// or a text that does not read).
BridgeRequest read_pieced_request(std::uint64_t id, std::string_view text);

}  // namespace kestova::host
