#pragma once
// How a page's channel travels inside command arguments, and which channels
// a page has made. The page writes a channel as {"__kestovaChannel":ID} and
// tells its host about each channel it makes before passing it; a command
// argument naming any other id is refused. Both hosts read references here.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace kestova::host {

inline constexpr std::string_view kChannelKey = "__kestovaChannel";

// The id of a channel reference: an object whose only key is kChannelKey,
// holding an integer from 1 to 4294967295.
Result<std::uint32_t> read_channel_reference(const Json& value);

// The channels one load of a page holds open at once: far above the one
// frame channel (two while a peer is replaced) that the pages use, and small
// enough that a page announcing channels without end costs nothing.
inline constexpr std::size_t kMaxPageChannels = 256;

// The channels one load of a page has made and not closed.
class PageChannels {
 public:
  // Refused when the page holds kMaxPageChannels open already.
  Status created(std::uint32_t id);
  // The page is done with channel `id`: it is forgotten.
  void closed(std::uint32_t id) { ids_.erase(id); }
  std::size_t size() const { return ids_.size(); }
  // The page loads afresh: none of its channels exist any more.
  void clear() { ids_.clear(); }
  // The id of a reference to a channel this page made, or the failure text.
  Result<std::uint32_t> resolve(const Json& value) const;

 private:
  std::set<std::uint32_t> ids_;
};

}  // namespace kestova::host
