/*
 * Turns JSON values that failed to decode into the failure wording. describe_unexpected names the
 * value's kind and, for scalars, adds the value itself in backticks or debug quotes. invalid_type
 * and invalid_value put that description before the expected kind. Floats pass through
 * format_float and strings through quote_debug, so a whole float reads "1.0" rather than "1", and
 * control bytes appear as escapes rather than raw.
 */
#include "util/json_describe.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kestova {
namespace {

// Shortest round-trip rendering of a double, always with a decimal point or
// an exponent, so 1 reads "1.0" and 1e20 reads "1e20".
std::string format_float(double v) {
  // Answered before to_chars, whose "inf" or "nan" holds neither '.' nor 'e' and would otherwise
  // get ".0" appended by the check below.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  // The exponent is written without a plus sign: "1e20", "1e-7".
  if (auto plus = s.find("e+"); plus != std::string::npos) s.erase(plus + 1, 1);
  // Worked cases: 1.0 renders "1" and becomes "1.0"; 1e20 renders "1e+20", loses the plus above
  // and keeps its exponent; 1.5 is left as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string quote_debug(std::string_view text) {
  std::string out = "\"";
  // Reading each byte as unsigned char keeps bytes 0x80 and above positive, so they fail the
  // control test and are copied unchanged, which leaves UTF-8 sequences whole.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + quote_debug(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Reached by the JSON kinds not listed above, such as binary or discarded values.
    default: return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return "invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected);
}

}  // namespace kestova
