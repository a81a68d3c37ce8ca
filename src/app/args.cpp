#include "app/args.h"

#include <limits>

#include "util/json_describe.h"

namespace kestova {

std::string argument_failure(std::string_view command, std::string_view key, std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return text;
}

void reject_argument(host::CommandCall& call, std::string_view key, std::string_view cause) {
  call.answer->reject(argument_failure(call.name, key, cause));
}

const Json* json_arg(host::CommandCall& call, std::string_view key) {
  if (call.args == nullptr) {
    std::string cause = "command ";
    cause.append(call.name)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    reject_argument(call, key, cause);
    return nullptr;
  }
  if (call.args->is_object()) {
    // A plain scan over the keys: no key object is built for the lookup.
    for (auto it = call.args->begin(); it != call.args->end(); ++it) {
      if (it.key() == key) return &it.value();
    }
  }
  std::string cause = "command ";
  cause.append(call.name).append(" missing required key ").append(key);
  reject_argument(call, key, cause);
  return nullptr;
}

Result<std::uint32_t> decode_u32(const Json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v <= kMax) return static_cast<std::uint32_t>(v);
    return error(invalid_value(value, "u32"));
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v >= 0 && static_cast<std::uint64_t>(v) <= kMax) return static_cast<std::uint32_t>(v);
    return error(invalid_value(value, "u32"));
  }
  return error(invalid_type(value, "u32"));
}

std::optional<std::uint32_t> u32_arg(host::CommandCall& call, std::string_view key) {
  const Json* value = json_arg(call, key);
  if (!value) return std::nullopt;
  Result<std::uint32_t> decoded = decode_u32(*value);
  if (!decoded) {
    reject_argument(call, key, decoded.error());
    return std::nullopt;
  }
  return decoded.value();
}

std::optional<bool> bool_arg(host::CommandCall& call, std::string_view key) {
  const Json* value = json_arg(call, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) {
    reject_argument(call, key, invalid_type(*value, "a boolean"));
    return std::nullopt;
  }
  return value->get<bool>();
}

const std::string* string_arg(host::CommandCall& call, std::string_view key) {
  const Json* value = json_arg(call, key);
  if (!value) return nullptr;
  if (!value->is_string()) {
    reject_argument(call, key, invalid_type(*value, "a string"));
    return nullptr;
  }
  return &value->get_ref<const std::string&>();
}

}  // namespace kestova
