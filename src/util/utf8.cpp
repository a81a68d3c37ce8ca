#include "util/utf8.h"

namespace kestova {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Number of bytes a sequence starting with `lead` has, 0 for a byte that
// cannot start one.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The range the second byte must lie in, which excludes overlong forms,
// surrogates and code points past U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
  }
}

}  // namespace

Utf8Step decode_utf8_step(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const int len = sequence_length(lead);
  if (len == 1) return {lead, 1, true};
  if (len == 0) return {kReplacementCharacter, 1, false};
  // Consume as many bytes as still form a valid prefix; a broken sequence
  // is one maximal ill-formed subpart, replaced once.
  char32_t value = lead & (0x7F >> len);
  std::size_t j = at + 1;
  int have = 1;
  while (have < len && j < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[j]);
    const bool ok = have == 1 ? second_byte_ok(lead, b) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
    value = (value << 6) | (b & 0x3F);
    ++j;
    ++have;
  }
  if (have < len) return {kReplacementCharacter, j - at, false};
  return {value, j - at, true};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decode_utf8_step(bytes, i);
    out += step.valid ? bytes.substr(i, step.length) : kReplacement;
    i += step.length;
  }
  return out;
}

std::vector<char32_t> utf8_scalar_values(std::string_view bytes) {
  std::vector<char32_t> out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = decode_utf8_step(bytes, i);
    out.push_back(step.value);
    i += step.length;
  }
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_code_points) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) {  // a lead byte starts the next code point
      if (count == max_code_points) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

}  // namespace kestova
