#pragma once
// Remote input events and what the application under the pointer must
// receive from them, in terms common to every backend: which button went
// down and up, which way the wheel turned, which characters were typed.
// Each backend's test translates these into what its system delivers (X
// button numbers and keysyms, Windows messages), so the expectations are
// written once for all of them.
#include <string>
#include <vector>

#include "capture/monitor_rect.h"
#include "input/remote_input_event.h"

namespace kestova::input_cases {

// Where a move lands on a 1920 x 1080 screen, as the system's own cursor
// position reports it.
struct LandingCase {
  const char* name;
  double x, y;
  TargetArea target;
  int px, py;
};

// Points whose absolute coordinates fall on whole pixels, so the check does
// not depend on how the system rounds the last fraction (Windows truncates
// it, X rounds it); the far corner stays on the last pixel.
inline const std::vector<LandingCase> kLandingCases = {
    {"Origin", 0, 0, std::nullopt, 0, 0},
    {"Centre", 0.5, 0.5, std::nullopt, 960, 540},
    {"Quarter", 0.25, 0.25, std::nullopt, 480, 270},
    {"FarCornerStaysOnScreen", 1, 1, std::nullopt, 1919, 1079},
    {"MonitorOrigin", 0, 0, MonitorRect{480, 270, 960, 540}, 480, 270},
    {"MonitorCentre", 0.5, 0.5, MonitorRect{480, 270, 960, 540}, 960, 540},
};

enum class Button { Left, Middle, Right };

struct ButtonCase {
  const char* name;
  const char* button;  // the event's `button`
  Button pressed;
};

// Only "right" and "middle", exactly, select those buttons.
inline const std::vector<ButtonCase> kButtonCases = {
    {"Left", "left", Button::Left},
    {"Right", "right", Button::Right},
    {"Middle", "middle", Button::Middle},
    {"CapitalisedRightIsLeft", "Right", Button::Left},
};

// One notch of the wheel: towards the user (the page moves down), away
// from the user, or tilted to a side.
enum class Notch { Down, Up, Right, Left };

struct WheelCase {
  const char* name;
  double deltaX, deltaY;
  std::vector<Notch> notches;
};

inline const std::vector<WheelCase> kWheelCases = {
    {"PageDown", 0, 3, {Notch::Down}},
    {"PageUp", 0, -120, {Notch::Up}},
    {"Right", 2, 0, {Notch::Right}},
    {"Left", -2, 0, {Notch::Left}},
    {"VerticalFirst", 1, 1, {Notch::Down, Notch::Right}},
    {"None", 0, 0, {}},
};

struct TypingCase {
  const char* name;
  std::vector<RemoteInputEvent> events;
  std::u32string typed;  // the characters the focused window reads, in order
};

inline KeyDown key_down(std::string key, std::string code, bool ctrl = false) {
  return KeyDown{std::move(key), std::move(code), ctrl, false, false, false};
}
inline KeyUp key_up(std::string key, std::string code, bool ctrl = false) {
  return KeyUp{std::move(key), std::move(code), ctrl, false, false, false};
}

inline const std::vector<TypingCase> kTypingCases = {
    {"TextWithAccent", {Text{"h\xc3\xa9"}}, U"h\u00e9"},
    {"Hangul", {Text{"\xed\x95\x9c"}}, U"\uD55C"},
    {"OutsideTheBmp", {Text{"\xf0\x9f\x98\x80"}}, U"\U0001F600"},
    {"CapitalWithoutShift", {key_down("A", "KeyA"), key_up("A", "KeyA")}, U"A"},
    {"HangulKey", {key_down("\xed\x95\x9c", "KeyG"), key_up("\xed\x95\x9c", "KeyG")}, U"\uD55C"},
    {"KeyOutsideTheBmp",
     {key_down("\xf0\x9f\x98\x80", "Unidentified"), key_up("\xf0\x9f\x98\x80", "Unidentified")},
     U"\U0001F600"},
    {"ManyCharacters", {Text{"abcdefghijab"}}, U"abcdefghijab"},
};

}  // namespace kestova::input_cases
