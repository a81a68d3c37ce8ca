#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/qt/served_page.h"

namespace kestova::host::qt {
namespace {

const std::string kPolicy =
    "default-src 'self'; connect-src 'self' ipc:; img-src 'self'; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; font-src 'self' data:";

TEST(PolicyWithNonces, PutsEachNonceIntoItsDirectiveOnly) {
  EXPECT_EQ(policy_with_nonces(kPolicy, "SCR", "STY"),
            "default-src 'self'; connect-src 'self' ipc:; img-src 'self'; "
            "style-src 'self' 'unsafe-inline' 'nonce-STY'; script-src 'self' 'nonce-SCR'; font-src 'self' data:");
}

TEST(PolicyWithNonces, LeavesLookalikeDirectivesAlone) {
  EXPECT_EQ(policy_with_nonces("script-src-elem 'self'; style-src-attr 'none'", "A", "B"),
            "script-src-elem 'self'; style-src-attr 'none'");
}

struct ShellCase {
  const char* name;
  std::string html;
  std::string want_prefix;  // everything up to and including the meta element
  std::string want_rest;
};

class ServeShell : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ServeShell, PutsThePolicyRightAfterHeadAndTheStyleNonceInPlace) {
  const auto& c = GetParam();
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + policy_with_nonces(kPolicy, "n1", "n2") + "\">";
  EXPECT_EQ(serve_shell(c.html, kPolicy, "n1", "n2"), c.want_prefix + meta + c.want_rest);
}

INSTANTIATE_TEST_SUITE_P(
    Shells, ServeShell,
    ::testing::Values(
        ShellCase{"plain", "<!doctype html><html><head><title>t</title></head></html>", "<!doctype html><html><head>",
                  "<title>t</title></head></html>"},
        ShellCase{"head with attributes and upper case", "<HTML><HEAD id=\"h\">x</HEAD>", "<HTML><HEAD id=\"h\">",
                  "x</HEAD>"},
        ShellCase{"header element is not head", "<header></header><head>y", "<header></header><head>", "y"},
        ShellCase{"style nonce marker replaced everywhere",
                  "<head><style nonce=\"__KESTOVA_STYLE_NONCE__\"></style><style nonce=\"__KESTOVA_STYLE_NONCE__\">",
                  "<head>", "<style nonce=\"n2\"></style><style nonce=\"n2\">"},
        ShellCase{"no head: policy in front", "<p>no head</p>", "", "<p>no head</p>"}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(ServeShell, EscapesQuotesOfThePolicyInTheAttribute) {
  const std::string served = serve_shell("<head>", "default-src \"x\" &", "a", "b");
  EXPECT_NE(served.find("content=\"default-src &quot;x&quot; &amp;\""), std::string::npos) << served;
}

std::vector<std::uint8_t> pack(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

class BrotliRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(BrotliRoundTrip, UnpacksWhatWasPacked) {
  const auto unpacked = brotli_unpack(pack(GetParam()));
  ASSERT_TRUE(unpacked.has_value());
  EXPECT_EQ(std::string(unpacked->begin(), unpacked->end()), GetParam());
}

std::string noise(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (auto& ch : s) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  return s;
}

INSTANTIATE_TEST_SUITE_P(Sizes, BrotliRoundTrip,
                         ::testing::Values(std::string(), std::string("<!doctype html>"), std::string(300000, 'a'),
                                           noise(200000)));

TEST(BrotliUnpack, RefusesDamagedOrTruncatedStreams) {
  auto packed = pack(noise(5000));
  auto truncated = packed;
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(brotli_unpack(truncated).has_value());
  auto trailing = packed;
  trailing.push_back(0x42);
  EXPECT_FALSE(brotli_unpack(trailing).has_value());
  const std::vector<std::uint8_t> garbage = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(brotli_unpack(garbage).has_value());
}

TEST(ResolveAssetPath, AnswersUnknownPathsWithTheMainShell) {
  const std::map<std::string, int> table = {{"/index.html", 1}, {"/toast.html", 2}, {"/assets/main-1.js", 3}};
  EXPECT_EQ(resolve_asset_path(table, "/toast.html"), "/toast.html");
  EXPECT_EQ(resolve_asset_path(table, "/assets/main-1.js"), "/assets/main-1.js");
  EXPECT_EQ(resolve_asset_path(table, "/"), "/index.html");
  EXPECT_EQ(resolve_asset_path(table, "/nope/deep"), "/index.html");
  EXPECT_EQ(resolve_asset_path(table, "/TOAST.html"), "/index.html");
}

}  // namespace
}  // namespace kestova::host::qt
