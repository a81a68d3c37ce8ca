/*
 * Supplies the web-view settings that builtin_config gathers. The support host comes from a build
 * macro. The content security policy admits the app's own files, that host and fixed local ports.
 * The module also provides browser arguments and the page grant naming which windows, commands and
 * link schemes the pages may use.
 */
#include "config/webview_config.h"

namespace kestova::config {

std::string_view support_host() { return KESTOVA_SUPPORT_HOST; }

std::string content_security_policy(std::string_view host) {
  const std::string h(host);
  return "default-src 'self'; "
         "connect-src 'self' ipc: http://ipc.localhost wss://" +
         h + " https://" + h +
         " ws://127.0.0.1:43128 ws://localhost:43128 http://127.0.0.1:43127 http://localhost:43127; "
         "img-src 'self' data: blob:; "
         "style-src 'self' 'unsafe-inline'; "
         "script-src 'self'; "
         "font-src 'self' data:";
}

std::string_view browser_arguments() {
  return "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion "
         "--disable-background-timer-throttling --disable-backgrounding-occluded-windows "
         "--disable-renderer-backgrounding";
}

host::PageGrant page_grant() {
  // The windows list must name the same labels as windows in app_config. The opener scope admits
  // only mailto, tel, http and https links.
  return host::PageGrant{
      .windows = {"main", "overlay", "chat-toast"},
      // Events, application information, window queries and the attention
      // request, and the opener. Nothing that shows, hides, places, sizes,
      // closes or creates a window, and nothing of the deep-link plugin.
      .commands =
          {
              "plugin:event|listen",
              "plugin:event|unlisten",
              "plugin:event|emit",
              "plugin:event|emit_to",
              "plugin:app|version",
              "plugin:app|name",
              "plugin:app|identifier",
              "plugin:window|is_focused",
              "plugin:window|is_minimized",
              "plugin:window|is_visible",
              "plugin:window|title",
              "plugin:window|inner_size",
              "plugin:window|outer_position",
              "plugin:window|scale_factor",
              "plugin:window|request_user_attention",
              "plugin:opener|open_url",
              "plugin:opener|reveal_item_in_dir",
          },
      .opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"},
  };
}

}  // namespace kestova::config
