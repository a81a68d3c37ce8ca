#include "app/args.h"

#include <utility>

namespace kestova {
namespace {

host::CommandArgs args_of(const host::CommandCall& call) { return {call.name, call.args}; }

// The read value, or nothing after answering the call with the failure.
template <class T>
std::optional<T> or_reject(host::CommandCall& call, Result<T> read) {
  if (!read) {
    call.answer->reject(read.error());
    return std::nullopt;
  }
  return std::move(read.value());
}

}  // namespace

void reject_argument(host::CommandCall& call, std::string_view key, std::string_view cause) {
  call.answer->reject(argument_failure(call.name, key, cause));
}

const Json* json_arg(host::CommandCall& call, std::string_view key) {
  return or_reject(call, args_of(call).value(key)).value_or(nullptr);
}

std::optional<std::uint32_t> u32_arg(host::CommandCall& call, std::string_view key) {
  return or_reject(call, args_of(call).u32(key));
}

std::optional<bool> bool_arg(host::CommandCall& call, std::string_view key) {
  return or_reject(call, args_of(call).boolean(key));
}

const std::string* string_arg(host::CommandCall& call, std::string_view key) {
  return or_reject(call, args_of(call).string(key)).value_or(nullptr);
}

}  // namespace kestova
