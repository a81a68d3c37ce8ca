/*
 * Assembles the configuration the host starts from, entirely from values fixed in the build.
 * identity gives the application's names and version, and windows gives three windows with their
 * sizes and flags. builtin_config combines these with the deep-link scheme and the web-view
 * settings from webview_config: the content security policy built for the support host, the
 * browser arguments and the page grant. Nothing is read at run time, so every call returns an
 * equal value.
 */
#include "config/app_config.h"

#include "config/version.h"
#include "config/webview_config.h"

namespace kestova::config {

host::Identity identity() {
  return host::Identity{
      .identifier = "com.kestova.agent",
      .product_name = "Kestova Agent",
      .version = std::string(kVersion),
      .description = "Kestova Windows 고객 에이전트",
      .authors = "Kestova",
      .short_name = "agent",
  };
}

// Only main starts visible and focused. overlay and chat-toast start hidden, stay on top and are
// kept off the taskbar, and overlay alone is transparent and content-protected. These labels must
// match the windows listed in page_grant.
std::vector<host::WindowConfig> windows() {
  // clang-format off
  return {
      host::WindowConfig{.label = "main", .url = "index.html", .title = "Kestova — 고객 에이전트",
                         .width = 420, .height = 640, .visible = true, .resizable = true,
                         .decorations = true, .transparent = false, .focus = true,
                         .always_on_top = false, .content_protected = false,
                         .skip_taskbar = false, .shadow = true},
      host::WindowConfig{.label = "overlay", .url = "overlay.html", .title = "Kestova 표시",
                         .width = 800, .height = 600, .visible = false, .resizable = false,
                         .decorations = false, .transparent = true, .focus = false,
                         .always_on_top = true, .content_protected = true,
                         .skip_taskbar = true, .shadow = false},
      host::WindowConfig{.label = "chat-toast", .url = "toast.html", .title = "Kestova 채팅",
                         .width = 360, .height = 128, .visible = false, .resizable = false,
                         .decorations = false, .transparent = false, .focus = false,
                         .always_on_top = true, .content_protected = false,
                         .skip_taskbar = true, .shadow = true},
  };
  // clang-format on
}

host::Config builtin_config() {
  host::Config config;
  config.identity = identity();
  config.windows = windows();
  config.deep_link_schemes = {"kestova"};
  // The policy is built around support_host, so that host is the only remote origin the pages may
  // connect to.
  config.content_security_policy = content_security_policy(support_host());
  config.browser_arguments = std::string(browser_arguments());
  config.page_grant = page_grant();
  return config;
}

}  // namespace kestova::config
