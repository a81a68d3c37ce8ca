/*
 * Checks the fixed values the configuration headers build: the content security policy for a given
 * support host, the built-in host config, the page grant, the three window records and the
 * generated icon pixels. Every test compares against literal expected values, so a change to any
 * of those builders must be matched here.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "config/app_config.h"
#include "config/icon_art.h"
#include "config/version.h"
#include "config/webview_config.h"

namespace kestova::config {
namespace {

// The policy is compared as one exact string, so directive order, spacing and each "; " separator
// all count. The support host appears twice in connect-src, once as wss and once as https.
TEST(ContentSecurityPolicy, IsTheSixDirectivesWithTheSupportHost) {
  EXPECT_EQ(content_security_policy("support.example"),
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost wss://support.example "
            "https://support.example ws://127.0.0.1:43128 ws://localhost:43128 http://127.0.0.1:43127 "
            "http://localhost:43127; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self'; font-src 'self' data:");
}

TEST(BuiltinConfig, CarriesThePolicyOfTheBuiltInHostAndTheBrowserArguments) {
  // The expected policy is recomputed from support_host() instead of repeated as a literal, so the
  // test only requires that the built-in config uses that host.
  const host::Config config = builtin_config();
  EXPECT_EQ(config.content_security_policy, content_security_policy(support_host()));
  EXPECT_EQ(config.browser_arguments,
            "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection,CalculateNativeWinOcclusion "
            "--disable-background-timer-throttling --disable-backgrounding-occluded-windows "
            "--disable-renderer-backgrounding");
  EXPECT_EQ(config.deep_link_schemes, std::vector<std::string>{"kestova"});
  EXPECT_EQ(config.identity.version, kVersion);
  EXPECT_EQ(config.identity.identifier, "com.kestova.agent");
}

TEST(PageGrant, NamesTheThreeWindowsAndTheOpenerScope) {
  const host::PageGrant grant = page_grant();
  // Both lists are compared as ordered vectors, so reordering the windows or the scope patterns
  // fails the test even when the same entries remain.
  EXPECT_EQ(grant.windows, (std::vector<std::string>{"main", "overlay", "chat-toast"}));
  EXPECT_EQ(grant.opener_scope, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

// Each parameter pairs a command string with whether page_grant().commands must contain it.
class GrantedCommand : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

TEST_P(GrantedCommand, GrantsWhatThePagesUseAndNothingThatChangesWindows) {
  const auto& [command, granted] = GetParam();
  const auto& list = page_grant().commands;
  // Membership is an exact string match through std::find, so a command that differs only in case
  // or spacing counts as absent.
  EXPECT_EQ(std::find(list.begin(), list.end(), command) != list.end(), granted) << command;
}

// The pages' event, app-version, window-query, attention and open-url commands must be granted.
// Showing, hiding, moving, resizing, closing or creating windows, and the deep-link lookup, must
// not be.
INSTANTIATE_TEST_SUITE_P(
    Commands, GrantedCommand,
    ::testing::Values(std::pair{"plugin:event|listen", true}, std::pair{"plugin:event|unlisten", true},
                      std::pair{"plugin:event|emit_to", true}, std::pair{"plugin:app|version", true},
                      std::pair{"plugin:window|is_focused", true}, std::pair{"plugin:window|is_minimized", true},
                      std::pair{"plugin:window|request_user_attention", true},
                      std::pair{"plugin:opener|open_url", true}, std::pair{"plugin:window|show", false},
                      std::pair{"plugin:window|hide", false}, std::pair{"plugin:window|set_position", false},
                      std::pair{"plugin:window|set_size", false}, std::pair{"plugin:window|close", false},
                      std::pair{"plugin:webview|create_webview_window", false},
                      std::pair{"plugin:deep-link|get_current", false}));

// One expected window record. The flag fields are in the same order as the flags compared below,
// with on_top and protect standing for always_on_top and content_protected.
struct WindowRow {
  const char* label;
  const char* url;
  const char* title;
  double width, height;
  bool visible, resizable, decorations, transparent, focus, on_top, protect, skip_taskbar, shadow;
};

TEST(Windows, AreTheThreeRecordsInOrder) {
  const WindowRow want[] = {
      {"main", "index.html", "Kestova — 고객 에이전트", 420, 640, true, true, true, false, true, false, false, false,
       true},
      {"overlay", "overlay.html", "Kestova 표시", 800, 600, false, false, false, true, false, true, true, true, false},
      {"chat-toast", "toast.html", "Kestova 채팅", 360, 128, false, false, false, false, false, true, false, true,
       true},
  };
  const auto got = windows();
  // ASSERT rather than EXPECT, so a short result stops the test before got[i] is indexed.
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& w = got[i];
    const auto& r = want[i];
    SCOPED_TRACE(r.label);
    EXPECT_EQ(w.label, r.label);
    EXPECT_EQ(w.url, r.url);
    EXPECT_EQ(w.title, r.title);
    EXPECT_EQ(w.width, r.width);
    EXPECT_EQ(w.height, r.height);
    // The nine flags are packed into vectors so that one mismatch shows all of them side by side.
    // The two lists must keep the same order.
    EXPECT_EQ((std::vector<bool>{w.visible, w.resizable, w.decorations, w.transparent, w.focus, w.always_on_top,
                                 w.content_protected, w.skip_taskbar, w.shadow}),
              (std::vector<bool>{r.visible, r.resizable, r.decorations, r.transparent, r.focus, r.on_top, r.protect,
                                 r.skip_taskbar, r.shadow}));
  }
}

// Each size must give size*size pixels of four bytes each. Index 3 is the alpha of the top-left
// pixel. The second index is the alpha of the centre pixel; for 16 it is (8*16+8)*4+3 = 547.
TEST(IconArt, Is1024BytesAt16AndOpaqueInTheMiddleTransparentInTheCorner) {
  for (int size : {16, 32, 128, 256}) {
    const auto rgba = icon_rgba(size);
    ASSERT_EQ(rgba.size(), std::size_t(size) * size * 4);
    EXPECT_EQ(rgba[3], 0) << size;  // top-left corner lies outside the rounded square
    EXPECT_EQ(rgba[(std::size_t(size / 2) * size + size / 2) * 4 + 3], 255) << size;
  }
  // 16*16*4 = 1024, the byte count named in the test.
  EXPECT_EQ(icon_rgba(16).size(), 1024u);
}

}  // namespace
}  // namespace kestova::config
