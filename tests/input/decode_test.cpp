// Decoding of remote input events: every accepted form and every fault,
// with the exact description the customer's input-error panel shows.
#include <gtest/gtest.h>

#include <string>

#include "input/remote_input_event.h"

namespace kestova {
namespace {

const std::string kUnknownTail =
    "`, expected one of `mouse_move`, `mouse_down`, `mouse_up`, `mouse_wheel`, `key_down`, "
    "`key_up`, `text`";

struct Accepted {
  const char* name;
  const char* json;
  RemoteInputEvent expected;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << c.json; }

class DecodeAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(DecodeAccepts, GivesTheVariantWithItsFields) {
  auto decoded = decode_remote_input_event(Json::parse(GetParam().json));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded->index(), GetParam().expected.index());
  EXPECT_TRUE(*decoded == GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, DecodeAccepts,
    testing::Values(
        Accepted{"IntegerForNumber", R"({"type":"mouse_move","x":0.25,"y":1})", MouseMove{0.25, 1.0}},
        Accepted{"ExponentAndNegative", R"({"type":"mouse_move","x":25e-2,"y":-2})", MouseMove{0.25, -2.0}},
        Accepted{"OtherKeysIgnoredUnlooked",
                 R"({"type":"mouse_move","x":0.5,"button":5,"y":0.5,"z":{"deep":[null]},"Type":1})",
                 MouseMove{0.5, 0.5}},
        Accepted{"MouseDown", R"({"x":0.1,"button":"right","type":"mouse_down","y":0.2})",
                 MouseDown{"right", 0.1, 0.2}},
        Accepted{"MouseUp", R"({"type":"mouse_up","button":"","x":0,"y":1})", MouseUp{"", 0, 1}},
        Accepted{"WheelNegativeFractionalZero", R"({"type":"mouse_wheel","deltaX":0,"deltaY":-3.5,"x":0.5,"y":0.5})",
                 MouseWheel{0, -3.5, 0.5, 0.5}},
        Accepted{
            "KeyDown",
            R"({"type":"key_down","key":"a","code":"KeyA","ctrlKey":false,"altKey":true,"shiftKey":false,"metaKey":true})",
            KeyDown{"a", "KeyA", false, true, false, true}},
        Accepted{
            "KeyUp",
            R"({"type":"key_up","key":"Enter","code":"Enter","ctrlKey":true,"altKey":false,"shiftKey":true,"metaKey":false})",
            KeyUp{"Enter", "Enter", true, false, true, false}},
        Accepted{"EmptyText", R"({"type":"text","text":""})", Text{""}},
        Accepted{"TextWithOtherVariantsKeys", R"({"type":"text","text":"hé","x":"no","key":1})", Text{"hé"}},
        // The JSON parser keeps the last of a key written twice.
        Accepted{"DuplicateFieldLastWins", R"({"type":"mouse_move","x":"bad","x":0.5,"y":1})", MouseMove{0.5, 1}},
        Accepted{"DuplicateTypeLastWins", R"({"type":"text","type":"mouse_move","x":1,"y":2})", MouseMove{1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Arrays, DecodeAccepts,
    testing::Values(Accepted{"MouseDown", R"(["mouse_down","right",0.5,0.25])", MouseDown{"right", 0.5, 0.25}},
                    Accepted{"MouseMove", R"(["mouse_move",1,0])", MouseMove{1, 0}},
                    Accepted{"Wheel", R"(["mouse_wheel",0,-3.5,0.5,0.5])", MouseWheel{0, -3.5, 0.5, 0.5}},
                    Accepted{"KeyUp", R"(["key_up","a","KeyA",false,false,true,false])",
                             KeyUp{"a", "KeyA", false, false, true, false}},
                    Accepted{"Text", R"(["text","x"])", Text{"x"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Rejected {
  const char* name;
  const char* json;
  std::string description;
};

void PrintTo(const Rejected& c, std::ostream* os) { *os << c.json; }

class DecodeRejects : public testing::TestWithParam<Rejected> {};

TEST_P(DecodeRejects, DescribesTheFirstFault) {
  auto decoded = decode_remote_input_event(Json::parse(GetParam().json));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error(), GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    NotAnEvent, DecodeRejects,
    testing::Values(
        Rejected{"Null", "null", "invalid type: null, expected internally tagged enum RemoteInputEvent"},
        Rejected{"True", "true", "invalid type: boolean `true`, expected internally tagged enum RemoteInputEvent"},
        Rejected{"Integer", "5", "invalid type: integer `5`, expected internally tagged enum RemoteInputEvent"},
        Rejected{"Float", "-1.5",
                 "invalid type: floating point `-1.5`, expected internally tagged enum RemoteInputEvent"},
        Rejected{"String", R"("mouse_move")",
                 "invalid type: string \"mouse_move\", expected internally tagged enum RemoteInputEvent"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Type, DecodeRejects,
    testing::Values(
        Rejected{"Missing", R"({"x":0.5,"y":0.5})", "missing field `type`"},
        Rejected{"MissingEvenWithBadFields", R"({"x":"a","button":null})", "missing field `type`"},
        Rejected{"EmptyObject", "{}", "missing field `type`"}, Rejected{"EmptyArray", "[]", "missing field `type`"},
        Rejected{"Integer", R"({"type":0,"x":0.5,"y":0.5})", "invalid type: integer `0`, expected variant identifier"},
        Rejected{"Null", R"({"type":null})", "invalid type: null, expected variant identifier"},
        Rejected{"ArrayHead", R"([1,0.5,0.5])", "invalid type: integer `1`, expected variant identifier"},
        Rejected{"Capital", R"({"type":"Mouse_move","x":0.5,"y":0.5})", "unknown variant `Mouse_move" + kUnknownTail},
        Rejected{"LeadingBlank", R"({"type":" mouse_move","x":0.5,"y":0.5})",
                 "unknown variant ` mouse_move" + kUnknownTail},
        Rejected{"UnknownBeforeFieldFaults", R"({"x":"bad","type":"click"})", "unknown variant `click" + kUnknownTail},
        Rejected{"ArrayUnknown", R"(["MOUSE_MOVE",1,2])", "unknown variant `MOUSE_MOVE" + kUnknownTail}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Fields, DecodeRejects,
    testing::Values(
        Rejected{"NumberAsDigits", R"({"type":"mouse_move","x":"0.25","y":1})",
                 "invalid type: string \"0.25\", expected f64"},
        Rejected{"NumberAsBoolean", R"({"type":"mouse_move","x":0,"y":true})",
                 "invalid type: boolean `true`, expected f64"},
        Rejected{"NumberAsNull", R"({"type":"mouse_wheel","deltaX":null,"deltaY":1,"x":0,"y":0})",
                 "invalid type: null, expected f64"},
        Rejected{"MissingY", R"({"type":"mouse_move","x":0.5})", "missing field `y`"},
        Rejected{"KeyOfOtherCaseIsNotTheField", R"({"type":"mouse_move","X":0.5,"y":1})", "missing field `x`"},
        Rejected{"MissingButton", R"({"type":"mouse_down","x":0.5,"y":0.5})", "missing field `button`"},
        Rejected{"NullButton", R"({"type":"mouse_down","button":null,"x":0.5,"y":0.5})",
                 "invalid type: null, expected a string"},
        Rejected{"ButtonAsNumber", R"({"type":"mouse_up","button":2,"x":0.5,"y":0.5})",
                 "invalid type: integer `2`, expected a string"},
        Rejected{"FirstMissingInDeclaredOrder", R"({"type":"mouse_wheel","y":0})", "missing field `deltaX`"},
        Rejected{"MissingMeta",
                 R"({"type":"key_down","key":"a","code":"KeyA","ctrlKey":false,"altKey":false,"shiftKey":false})",
                 "missing field `metaKey`"},
        Rejected{
            "FlagAsZero",
            R"({"type":"key_down","key":"a","code":"KeyA","ctrlKey":0,"altKey":false,"shiftKey":false,"metaKey":false})",
            "invalid type: integer `0`, expected a boolean"},
        Rejected{
            "FlagAsText",
            R"({"type":"key_up","key":"a","code":"KeyA","ctrlKey":false,"altKey":"true","shiftKey":false,"metaKey":false})",
            "invalid type: string \"true\", expected a boolean"},
        Rejected{
            "FlagAsNull",
            R"({"type":"key_up","key":"a","code":"KeyA","ctrlKey":false,"altKey":false,"shiftKey":false,"metaKey":null})",
            "invalid type: null, expected a boolean"},
        Rejected{"TextAsArray", R"({"type":"text","text":["h"]})", "invalid type: sequence, expected a string"},
        Rejected{"TextAsObject", R"({"type":"text","text":{}})", "invalid type: map, expected a string"},
        // Present fields are read before the first absent one is named,
        // in the order the object lists them.
        Rejected{"WrongKindBeforeMissing", R"({"type":"mouse_down","x":"a"})",
                 "invalid type: string \"a\", expected f64"},
        Rejected{"ObjectOrder", R"({"type":"mouse_move","y":"b","x":"a"})",
                 "invalid type: string \"b\", expected f64"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ArrayForm, DecodeRejects,
    testing::Values(
        Rejected{"FieldsOutOfOrder", R"(["mouse_down",0.5,0.25,"right"])",
                 "invalid type: floating point `0.5`, expected a string"},
        Rejected{"TooFewMove", R"(["mouse_move",0.5])",
                 "invalid length 1, expected struct variant RemoteInputEvent::MouseMove with 2 elements"},
        Rejected{"TypeOnly", R"(["mouse_down"])",
                 "invalid length 0, expected struct variant RemoteInputEvent::MouseDown with 3 elements"},
        Rejected{"TooFewUp", R"(["mouse_up","left",1])",
                 "invalid length 2, expected struct variant RemoteInputEvent::MouseUp with 3 elements"},
        Rejected{"TooFewWheel", R"(["mouse_wheel",1,1,1])",
                 "invalid length 3, expected struct variant RemoteInputEvent::MouseWheel with 4 elements"},
        Rejected{"TooFewKeyDown", R"(["key_down","a","KeyA",false,false,false])",
                 "invalid length 5, expected struct variant RemoteInputEvent::KeyDown with 6 elements"},
        Rejected{"TooFewKeyUp", R"(["key_up"])",
                 "invalid length 0, expected struct variant RemoteInputEvent::KeyUp with 6 elements"},
        Rejected{"TooFewText", R"(["text"])",
                 "invalid length 0, expected struct variant RemoteInputEvent::Text with 1 element"},
        Rejected{"WrongKindBeforeShortness", R"(["mouse_move","0.5"])", "invalid type: string \"0.5\", expected f64"},
        Rejected{"TooMany", R"(["mouse_move",0.5,0.5,0])", "invalid length 3, expected 2 elements in sequence"},
        Rejected{"TooManyExtraNotChecked", R"(["mouse_move",0.5,0.5,"x",null])",
                 "invalid length 4, expected 2 elements in sequence"},
        Rejected{"TooManyText", R"(["text","a","b"])", "invalid length 2, expected 1 element in sequence"},
        Rejected{"WrongKindBeforeExcess", R"(["text",1,"b"])", "invalid type: integer `1`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestova
