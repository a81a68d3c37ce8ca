#pragma once
// Typed readers of one command call's JSON arguments, shared by the agent's
// command table and the host's own commands. A reader that fails gives the
// whole argument failure text
//   invalid args `KEY` for command `NAME`: CAUSE
// with the JSON reader's description of the mismatch as the cause. Nothing
// is allocated on the way to a successful read.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace kestova::host {

// "invalid args `KEY` for command `NAME`: CAUSE"
std::string argument_failure(std::string_view command, std::string_view key, std::string_view cause);

// The JSON reader's description when `value` is not an unsigned 32-bit
// integer.
Result<std::uint32_t> decode_u32(const Json& value);

// The arguments of one call, as the page passed them: `args` is nullptr when
// the call carried a raw-bytes payload instead of JSON.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Json* args) : command_(command), args_(args) {}

  // Required: fails for a raw-bytes payload, for arguments that are not an
  // object and for a missing key. Any JSON value, null included, is present.
  Result<const Json*> value(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<const std::string*> string(std::string_view key) const;

  // Optional: nullptr when the key is missing or null (or the arguments are
  // not an object); a value of another type fails as the required reader
  // does. A raw-bytes payload still fails.
  Result<const Json*> optional_value(std::string_view key) const;
  Result<const std::string*> optional_string(std::string_view key) const;

  std::string_view command() const { return command_; }
  std::string failure(std::string_view key, std::string_view cause) const {
    return argument_failure(command_, key, cause);
  }

 private:
  // The key's value in the argument object, or nullptr.
  const Json* find(std::string_view key) const;
  Error bytes_payload(std::string_view key) const;

  std::string_view command_;
  const Json* args_;
};

}  // namespace kestova::host
