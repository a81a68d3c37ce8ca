#pragma once
// One command call from a page as the host hands it to the command handler.
#include <functional>
#include <string_view>

#include "util/json.h"

namespace kestova::host {

class App;

// Where the answer goes. Exactly one of the two is called, once.
class CallAnswer {
 public:
  virtual ~CallAnswer() = default;
  virtual void resolve(const Json& value) = 0;
  virtual void reject(const Json& failure) = 0;
};

struct CommandCall {
  std::string_view name;
  // The page's JSON arguments; nullptr when the call carried a raw-bytes
  // payload instead.
  const Json* args = nullptr;
  // Label of the calling window.
  std::string_view window_label;
  App* app = nullptr;
  CallAnswer* answer = nullptr;
};

// Answers whether it handled the call; false only for names it does not know,
// in which case the host answers "Command NAME not found".
using CommandHandler = std::function<bool(CommandCall& call)>;

}  // namespace kestova::host
