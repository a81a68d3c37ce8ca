/*
 * Builds the argument failure text and the typed readers over one call's argument object. Each
 * reader goes through value or optional_value, which look the key up with find and turn a
 * raw-bytes payload or a missing key into an error. The typed reader then checks the JSON type and
 * wraps any mismatch with failure, so every error names both the command and the key.
 */
#include "host/command_args.h"

#include <limits>

#include "util/json_describe.h"

namespace kestova::host {
namespace {

Result<const std::string*> as_string(const CommandArgs& args, std::string_view key, const Json& value) {
  if (!value.is_string()) return error(args.failure(key, invalid_type(value, "a string")));
  // The pointer refers into the caller's argument JSON, so it is valid only while that JSON lives.
  return &value.get_ref<const std::string&>();
}

}  // namespace

std::string argument_failure(std::string_view command, std::string_view key, std::string_view cause) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return text;
}

Result<std::uint32_t> decode_u32(const Json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // Parsed integers that are not negative are held unsigned, while values built in code may be
  // signed, so both are checked. 4294967296 or -1 fails as an invalid value; 3.5 or "3" falls
  // through to the invalid type failure.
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

const Json* CommandArgs::find(std::string_view key) const {
  // Arguments that are not an object, such as an array or null, find nothing, so value reports the
  // key as missing.
  if (args_ == nullptr || !args_->is_object()) return nullptr;
  // A plain scan over the keys: no key object is built for the lookup.
  for (auto it = args_->begin(); it != args_->end(); ++it) {
    if (it.key() == key) return &it.value();
  }
  return nullptr;
}

Error CommandArgs::bytes_payload(std::string_view key) const {
  std::string cause = "command ";
  cause.append(command_)
      .append(" expected a value for key ")
      .append(key)
      .append(" but the IPC call used a bytes payload");
  return error(failure(key, cause));
}

Result<const Json*> CommandArgs::value(std::string_view key) const {
  // A nullptr here means a raw-bytes payload; it is checked before the lookup so that the failure
  // names the payload and not a missing key.
  if (args_ == nullptr) return bytes_payload(key);
  if (const Json* v = find(key)) return v;
  std::string cause = "command ";
  cause.append(command_).append(" missing required key ").append(key);
  return error(failure(key, cause));
}

Result<std::uint32_t> CommandArgs::u32(std::string_view key) const {
  KESTOVA_TRY_ASSIGN(const Json* v, value(key));
  Result<std::uint32_t> decoded = decode_u32(*v);
  // The decoder's own description becomes the cause, wrapped with the key and the command name.
  if (!decoded) return error(failure(key, decoded.error()));
  return decoded;
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  KESTOVA_TRY_ASSIGN(const Json* v, value(key));
  if (!v->is_boolean()) return error(failure(key, invalid_type(*v, "a boolean")));
  return v->get<bool>();
}

Result<const std::string*> CommandArgs::string(std::string_view key) const {
  KESTOVA_TRY_ASSIGN(const Json* v, value(key));
  return as_string(*this, key, *v);
}

Result<const Json*> CommandArgs::optional_value(std::string_view key) const {
  if (args_ == nullptr) return bytes_payload(key);
  const Json* v = find(key);
  // An explicit null counts as absent, but a present value of another type still reaches the type
  // check in the caller.
  if (v == nullptr || v->is_null()) return static_cast<const Json*>(nullptr);
  return v;
}

Result<const std::string*> CommandArgs::optional_string(std::string_view key) const {
  KESTOVA_TRY_ASSIGN(const Json* v, optional_value(key));
  if (v == nullptr) return static_cast<const std::string*>(nullptr);
  return as_string(*this, key, *v);
}

}  // namespace kestova::host
