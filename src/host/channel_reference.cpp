/*
 * Reads a page's channel reference out of command arguments and keeps track of which channel ids
 * one load of a page has announced. read_channel_reference checks only the shape and the range.
 * PageChannels::created adds announced ids up to kMaxPageChannels, and resolve pairs the read with
 * a lookup in that set, so a command only ever receives ids that its own page made.
 */
#include "host/channel_reference.h"

#include <optional>
#include <string>

#include "util/json_describe.h"

namespace kestova::host {
namespace {

// A JSON integer that is not negative, however it is held: parsed text holds
// it unsigned, a value built in code may hold it signed.
std::optional<std::uint64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace

Result<std::uint32_t> read_channel_reference(const Json& value) {
  const std::string key(kChannelKey);
  // The object must hold exactly one member, and that member must be the key;
  // {"__kestovaChannel":3,"x":1} fails here with the type description.
  if (!value.is_object() || value.size() != 1 || !value.contains(key)) {
    return error(invalid_type(value, "a channel reference {\"" + key + "\":ID}"));
  }
  const Json& id = value[key];
  const auto n = whole_number(id);
  // Zero is refused and the bound is the uint32 maximum, so the cast below never truncates;
  // 4294967296 fails here.
  if (!n || *n == 0 || *n > 0xFFFFFFFFu) return error(invalid_value(id, "a channel id from 1 to 4294967295"));
  return static_cast<std::uint32_t>(*n);
}

Status PageChannels::created(std::uint32_t id) {
  // An id that is already held passes even at the limit, so a page that announces the same channel
  // twice is never refused for it and is never counted twice.
  if (ids_.size() >= kMaxPageChannels && !ids_.count(id)) {
    return error("a page holds at most " + std::to_string(kMaxPageChannels) + " channels open at once");
  }
  ids_.insert(id);
  return {};
}

Result<std::uint32_t> PageChannels::resolve(const Json& value) const {
  auto id = read_channel_reference(value);
  if (!id) return id;
  if (!ids_.count(*id)) return error("channel " + std::to_string(*id) + " is not a channel of the calling page");
  return id;
}

}  // namespace kestova::host
