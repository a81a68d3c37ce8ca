#include "host/channel_reference.h"

#include <string>

#include "util/json_describe.h"

namespace kestova::host {

Result<std::uint32_t> read_channel_reference(const Json& value) {
  const std::string key(kChannelKey);
  if (!value.is_object() || value.size() != 1 || !value.contains(key)) {
    return error(invalid_type(value, "a channel reference {\"" + key + "\":ID}"));
  }
  const Json& id = value[key];
  if (!id.is_number_unsigned() || id.get<std::uint64_t>() == 0 || id.get<std::uint64_t>() > 0xFFFFFFFFu) {
    return error(invalid_value(id, "a channel id from 1 to 4294967295"));
  }
  return static_cast<std::uint32_t>(id.get<std::uint64_t>());
}

Result<std::uint32_t> PageChannels::resolve(const Json& value) const {
  auto id = read_channel_reference(value);
  if (!id) return id;
  if (!ids_.count(*id)) return error("channel " + std::to_string(*id) + " is not a channel of the calling page");
  return id;
}

}  // namespace kestova::host
