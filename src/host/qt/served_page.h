#pragma once
// How the host serves its embedded pages: Brotli unpacking, the policy with
// this response's nonces, and the shell with the policy put right after
// <head> and the style nonce in place of the shells' marker.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::host::qt {

inline constexpr std::string_view kStyleNonceMarker = "__KESTOVA_STYLE_NONCE__";

std::optional<std::vector<std::uint8_t>> brotli_unpack(std::span<const std::uint8_t> packed);

// Adds 'nonce-…' to the script-src and style-src directives.
std::string policy_with_nonces(std::string_view policy, std::string_view script_nonce, std::string_view style_nonce);

// The shell as served; the policy goes in as a meta element right after the
// opening head tag (there is no other way to give it in this engine version).
std::string serve_shell(std::string_view html, std::string_view policy, std::string_view script_nonce,
                        std::string_view style_nonce);

// The asset path a request path is answered with: itself when the table has
// it, else "/index.html".
template <class Table>
std::string resolve_asset_path(const Table& table, const std::string& path) {
  return table.count(path) ? path : std::string("/index.html");
}

}  // namespace kestova::host::qt
