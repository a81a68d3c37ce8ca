// Decoding of the supporter's input events, in the object form
// {"type": "...", field: value, ...} and the array form ["type", fields...].
// The failure texts use the wording the viewer's other peers already show
// for these faults ("invalid type: ..., expected f64", "missing field `x`").
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "input/remote_input_event.h"
#include "util/json_describe.h"

namespace kestova {
namespace {

// The JSON kind a field must have; each kind has one check in has_kind and one expectation text in
// expected_text.
enum class Kind { Number, String, Boolean };

struct Field {
  std::string_view name;
  Kind kind;
};

// Layout of one variant: fields[0..count) are the fields in the order the array form carries them
// and build reads them; slots past count stay default and are never read.
struct Variant {
  std::string_view type;
  std::string_view expectation;  // named when an array form has too few elements
  std::array<Field, 6> fields;
  std::size_t count;
};

constexpr Field kX{"x", Kind::Number};
constexpr Field kY{"y", Kind::Number};
constexpr Field kButton{"button", Kind::String};
// KeyDown and KeyUp share this list, so the array form of both carries key, code, then the four
// modifier flags in this order.
constexpr std::array<Field, 6> kKeyFields{{{"key", Kind::String},
                                           {"code", Kind::String},
                                           {"ctrlKey", Kind::Boolean},
                                           {"altKey", Kind::Boolean},
                                           {"shiftKey", Kind::Boolean},
                                           {"metaKey", Kind::Boolean}}};

// In the declared order of RemoteInputEvent's alternatives.
constexpr std::array<Variant, 7> kVariants{{
    {"mouse_move", "struct variant RemoteInputEvent::MouseMove with 2 elements", {kX, kY}, 2},
    {"mouse_down", "struct variant RemoteInputEvent::MouseDown with 3 elements", {kButton, kX, kY}, 3},
    {"mouse_up", "struct variant RemoteInputEvent::MouseUp with 3 elements", {kButton, kX, kY}, 3},
    {"mouse_wheel",
     "struct variant RemoteInputEvent::MouseWheel with 4 elements",
     {Field{"deltaX", Kind::Number}, Field{"deltaY", Kind::Number}, kX, kY},
     4},
    {"key_down", "struct variant RemoteInputEvent::KeyDown with 6 elements", kKeyFields, 6},
    {"key_up", "struct variant RemoteInputEvent::KeyUp with 6 elements", kKeyFields, 6},
    {"text", "struct variant RemoteInputEvent::Text with 1 element", {Field{"text", Kind::String}}, 1},
}};
// Keeps one table row per RemoteInputEvent alternative, so adding an alternative without a row
// stops the build; build also relies on each row's index being its alternative's index.
static_assert(kVariants.size() == std::variant_size_v<RemoteInputEvent>);

// Passed to invalid_type as the expectation; for example, a string given for x fails with the
// expectation "f64".
std::string_view expected_text(Kind kind) {
  switch (kind) {
    case Kind::Number: return "f64";
    case Kind::String: return "a string";
    case Kind::Boolean: return "a boolean";
  }
  return "";
}

bool has_kind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::Number: return value.is_number();
    case Kind::String: return value.is_string();
    case Kind::Boolean: return value.is_boolean();
  }
  return false;
}

// Lists every type name in table order, e.g. "unknown variant `click`, expected one of
// `mouse_move`, `mouse_down`, ..., `text`".
std::string unknown_variant(std::string_view given) {
  std::string text = "unknown variant `" + std::string(given) + "`, expected one of ";
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    if (i) text += ", ";
    text += "`" + std::string(kVariants[i].type) + "`";
  }
  return text;
}

// Settles the variant from the value of `type` (or the array's first element).
Result<std::size_t> variant_of(const Json& tag) {
  // A tag that is not a string fails before any table lookup; the name match is exact and
  // case-sensitive.
  if (!tag.is_string()) return error(invalid_type(tag, "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kVariants.size(); ++i) {
    if (kVariants[i].type == name) return i;
  }
  return error(unknown_variant(name));
}

using Values = std::array<const Json*, 6>;

// Called only on values that has_kind has already matched, so each conversion meets the kind it
// asks for.
double num(const Json* v) { return v->get<double>(); }
std::string str(const Json* v) { return v->get<std::string>(); }
bool flag(const Json* v) { return v->get<bool>(); }

template <class K>
K key_event(const Values& v) {
  return K{str(v[0]), str(v[1]), flag(v[2]), flag(v[3]), flag(v[4]), flag(v[5])};
}

// Builds the variant from values already checked for kind, in declared order;
// the index is the alternative's position in RemoteInputEvent.
RemoteInputEvent build(std::size_t variant, const Values& v) {
  // The default branch builds Text (index 6); variant_of yields only indices below
  // kVariants.size(), so no other value reaches it.
  switch (variant) {
    case 0: return RemoteInputEvent(std::in_place_index<0>, MouseMove{num(v[0]), num(v[1])});
    case 1: return RemoteInputEvent(std::in_place_index<1>, MouseDown{str(v[0]), num(v[1]), num(v[2])});
    case 2: return RemoteInputEvent(std::in_place_index<2>, MouseUp{str(v[0]), num(v[1]), num(v[2])});
    case 3: return RemoteInputEvent(std::in_place_index<3>, MouseWheel{num(v[0]), num(v[1]), num(v[2]), num(v[3])});
    case 4: return RemoteInputEvent(std::in_place_index<4>, key_event<KeyDown>(v));
    case 5: return RemoteInputEvent(std::in_place_index<5>, key_event<KeyUp>(v));
    default: return RemoteInputEvent(std::in_place_index<6>, Text{str(v[0])});
  }
}

// Unknown keys, including type itself, are skipped; each known field is kind-checked when its key
// is met, so a wrongly typed field fails before any missing field is reported.
Result<RemoteInputEvent> decode_object(const Json& object) {
  auto type = object.find("type");
  if (type == object.end()) return error("missing field `type`");
  KESTOVA_TRY_ASSIGN(const auto variant, variant_of(*type));
  const Variant& layout = kVariants[variant];

  Values values{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    for (std::size_t f = 0; f < layout.count; ++f) {
      if (it.key() != layout.fields[f].name) continue;
      if (!has_kind(it.value(), layout.fields[f].kind)) {
        return error(invalid_type(it.value(), expected_text(layout.fields[f].kind)));
      }
      values[f] = &it.value();
    }
  }
  // Missing fields are reported in declared order, e.g. {"type":"mouse_move","y":1} fails with
  // "missing field `x`".
  for (std::size_t f = 0; f < layout.count; ++f) {
    if (!values[f]) return error("missing field `" + std::string(layout.fields[f].name) + "`");
  }
  return build(variant, values);
}

Result<RemoteInputEvent> decode_array(const Json& array) {
  // An empty array has no tag and fails like an object without type; the check also keeps size() -
  // 1 below from wrapping.
  if (array.empty()) return error("missing field `type`");
  KESTOVA_TRY_ASSIGN(const auto variant, variant_of(array[0]));
  const Variant& layout = kVariants[variant];

  const std::size_t given = array.size() - 1;
  Values values{};
  for (std::size_t f = 0; f < layout.count; ++f) {
    // Too few elements fail at the first absent one, after the earlier ones passed:
    // ["mouse_down","left",3] gives given 2 and stops at f 2 with "invalid length 2, expected
    // struct variant RemoteInputEvent::MouseDown with 3 elements".
    if (f == given) {
      return error("invalid length " + std::to_string(given) + ", expected " + std::string(layout.expectation));
    }
    const Json& element = array[f + 1];
    if (!has_kind(element, layout.fields[f].kind)) {
      return error(invalid_type(element, expected_text(layout.fields[f].kind)));
    }
    values[f] = &element;
  }
  // Extra elements are reported only after every expected one passed its check, e.g.
  // ["text","a","b"] gives "invalid length 2, expected 1 element in sequence".
  if (given > layout.count) {
    return error("invalid length " + std::to_string(given) + ", expected " + std::to_string(layout.count) +
                 (layout.count == 1 ? " element in sequence" : " elements in sequence"));
  }
  return build(variant, values);
}

}  // namespace

// Objects and arrays each take their own decoder; any other JSON value fails with the expectation
// "internally tagged enum RemoteInputEvent".
Result<RemoteInputEvent> decode_remote_input_event(const Json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_array(value);
  return error(invalid_type(value, "internally tagged enum RemoteInputEvent"));
}

}  // namespace kestova
