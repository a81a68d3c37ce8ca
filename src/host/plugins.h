#pragma once
// The three plugins the agent registers, as records the host sets up in the
// order they were added.
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace kestova::host {

class App;

using SecondInstanceCallback =
    std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;

struct SingleInstancePlugin {
  SecondInstanceCallback on_second_instance;
};

struct OpenerPlugin {
  bool open_js_links_on_click = true;
};

struct DeepLinkPlugin {};

using Plugin = std::variant<SingleInstancePlugin, OpenerPlugin, DeepLinkPlugin>;

}  // namespace kestova::host
