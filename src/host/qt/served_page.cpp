/*
 * Prepares a served HTML page. It unpacks Brotli bytes, adds per-response nonces to a
 * Content-Security-Policy, and writes that policy into the page as a meta tag. serve_shell first
 * swaps every style-nonce marker in the HTML for the style nonce. It then builds the policy with
 * policy_with_nonces, escapes it for an attribute, and inserts it right after the opening head
 * tag.
 */
#include "host/qt/served_page.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace kestova::host::qt {
namespace {

// The decoder state is freed however the unpacking ends (a growing output
// may throw).
struct BrotliDecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using BrotliDecoder = std::unique_ptr<BrotliDecoderState, BrotliDecoderFree>;

}  // namespace

// Decodes in 64 KiB steps and appends each step's output, looping while the decoder wants more
// output room. Input cut short ends the loop with NEEDS_MORE_INPUT and gives nullopt, as do a
// decoder error and leftover input.
std::optional<std::vector<std::uint8_t>> brotli_unpack(std::span<const std::uint8_t> packed) {
  const BrotliDecoder state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  const std::uint8_t* next_in = packed.data();
  std::size_t avail_in = packed.size();
  BrotliDecoderResult result;
  do {
    std::uint8_t* next_out = buffer;
    std::size_t avail_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  // A nonzero avail_in means bytes followed the end of the stream; such input is refused.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

// Splits only on "; ". An empty policy passes through the loop once and yields "". With nonce abc,
// "default-src 'self'; script-src 'self'" becomes "default-src 'self'; script-src 'self'
// 'nonce-abc'".
std::string policy_with_nonces(std::string_view policy, std::string_view script_nonce, std::string_view style_nonce) {
  std::string out;
  std::size_t at = 0;
  while (at <= policy.size()) {
    std::size_t end = policy.find("; ", at);
    if (end == std::string_view::npos) end = policy.size();
    std::string directive(policy.substr(at, end - at));
    // The name must be followed by a space or end the directive, so script-src-elem is left
    // unchanged.
    if (directive.rfind("script-src", 0) == 0 && (directive.size() == 10 || directive[10] == ' ')) {
      directive += " 'nonce-" + std::string(script_nonce) + "'";
    } else if (directive.rfind("style-src", 0) == 0 && (directive.size() == 9 || directive[9] == ' ')) {
      directive += " 'nonce-" + std::string(style_nonce) + "'";
    }
    if (!out.empty()) out += "; ";
    out += directive;
    at = end + 2;
  }
  return out;
}

namespace {

// Searches a lowercased copy, so <HEAD> matches while <header is skipped. It returns the index
// just past the tag's '>', or npos when there is no head tag or it is never closed.
std::size_t find_head_end(std::string_view html) {
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t at = 0;
  while ((at = lower.find("<head", at)) != std::string::npos) {
    const std::size_t after = at + 5;
    if (after < lower.size() && (lower[after] == '>' || std::isspace(static_cast<unsigned char>(lower[after])))) {
      const std::size_t close = lower.find('>', after);
      return close == std::string::npos ? std::string::npos : close + 1;
    }
    at = after;
  }
  return std::string::npos;
}

// Escapes the characters that matter inside a double-quoted attribute value.
std::string attribute_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string serve_shell(std::string_view html, std::string_view policy, std::string_view script_nonce,
                        std::string_view style_nonce) {
  std::string body(html);
  // Moving past the inserted nonce keeps its text from being searched again.
  for (std::size_t at = 0; (at = body.find(kStyleNonceMarker, at)) != std::string::npos;) {
    body.replace(at, kStyleNonceMarker.size(), style_nonce);
    at += style_nonce.size();
  }
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                           attribute_escaped(policy_with_nonces(policy, script_nonce, style_nonce)) + "\">";
  const std::size_t head_end = find_head_end(body);
  // A shell without a head gets the policy in front, so it is never served
  // without it.
  body.insert(head_end == std::string::npos ? 0 : head_end, meta);
  return body;
}

}  // namespace kestova::host::qt
