#pragma once
// The application context: the built-in configuration and the embedded page
// assets, built once at start-up and handed to the host.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestova::host {

struct WindowConfig {
  std::string label;
  std::string url;  // page path relative to the application's own origin
  std::string title;
  double width = 0;   // logical pixels, inner size
  double height = 0;  // logical pixels, inner size
  bool visible = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool focus = true;
  bool always_on_top = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
};

struct Identity {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string description;
  std::string authors;
  std::string short_name;
};

// Which of the host's own commands the pages may call: granted only to the
// listed windows, only while they show pages of the application's own
// origin. The agent's commands are outside the grant.
struct PageGrant {
  std::vector<std::string> windows;
  std::vector<std::string> commands;      // "plugin:event|listen", …
  std::vector<std::string> opener_scope;  // URL patterns, "https://*"
};

struct Config {
  Identity identity;
  std::vector<WindowConfig> windows;  // in creation order
  std::vector<std::string> deep_link_schemes;
  // Filled by the web-view configuration: content security policy, browser
  // arguments and the page grant.
  std::string content_security_policy;
  std::string browser_arguments;
  PageGrant page_grant;
};

// One embedded page asset, stored compressed.
struct Asset {
  std::string mime_type;
  std::vector<std::uint8_t> brotli_bytes;
};

struct Context {
  Config config;
  std::map<std::string, Asset> assets;  // keyed by path, "/index.html"
};

}  // namespace kestova::host
