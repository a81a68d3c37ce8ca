// The remote-input decoder on any JSON value, object and array forms: it
// answers an event or a description of the fault and never throws; an event
// written out again in object form and in array form decodes to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "input/remote_input_event.h"
#include "support/check.h"

namespace {

using kestova::Json;

// The event in both of its JSON forms: {"type":..., fields} and
// [type, fields in declared order].
struct Forms {
  Json object;
  Json array;
};

Forms forms_of(const kestova::RemoteInputEvent& event) {
  using namespace kestova;
  Forms f{Json::object(), Json::array()};
  auto field = [&](const char* name, const Json& value) {
    f.object[name] = value;
    f.array.push_back(value);
  };
  auto keys = [&](const auto& k) {
    field("key", k.key);
    field("code", k.code);
    field("ctrlKey", k.ctrlKey);
    field("altKey", k.altKey);
    field("shiftKey", k.shiftKey);
    field("metaKey", k.metaKey);
  };
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        const char* type = std::is_same_v<T, MouseMove>    ? "mouse_move"
                           : std::is_same_v<T, MouseDown>  ? "mouse_down"
                           : std::is_same_v<T, MouseUp>    ? "mouse_up"
                           : std::is_same_v<T, MouseWheel> ? "mouse_wheel"
                           : std::is_same_v<T, KeyDown>    ? "key_down"
                           : std::is_same_v<T, KeyUp>      ? "key_up"
                                                           : "text";
        f.object["type"] = type;
        f.array.push_back(type);
        if constexpr (std::is_same_v<T, MouseMove>) {
          field("x", e.x);
          field("y", e.y);
        } else if constexpr (std::is_same_v<T, MouseDown> || std::is_same_v<T, MouseUp>) {
          field("button", e.button);
          field("x", e.x);
          field("y", e.y);
        } else if constexpr (std::is_same_v<T, MouseWheel>) {
          field("deltaX", e.deltaX);
          field("deltaY", e.deltaY);
          field("x", e.x);
          field("y", e.y);
        } else if constexpr (std::is_same_v<T, KeyDown> || std::is_same_v<T, KeyUp>) {
          keys(e);
        } else {
          field("text", e.text);
        }
      },
      event);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  const auto decoded = kestova::decode_remote_input_event(value);
  if (!decoded.ok()) {
    KESTOVA_FUZZ_CHECK(!decoded.error().empty());
    return 0;
  }
  const Forms forms = forms_of(*decoded);
  for (const Json* form : {&forms.object, &forms.array}) {
    const auto again = kestova::decode_remote_input_event(*form);
    KESTOVA_FUZZ_CHECK(again.ok());
    KESTOVA_FUZZ_CHECK(*again == *decoded);
  }
  return 0;
}
