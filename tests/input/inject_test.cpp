// The records each event sends, in order, with the own-window rule and
// SendInput refusals.
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "input/inject.h"

namespace kestova::platform {
// Readable records in failure messages.
void PrintTo(const MouseRecord& r, std::ostream* os) {
  *os << "mouse{dx " << r.dx << ", dy " << r.dy << ", mouseData " << r.mouseData << ", dwFlags 0x" << std::hex
      << r.dwFlags << std::dec << "}";
}
void PrintTo(const KeyboardRecord& r, std::ostream* os) {
  *os << "key{wVk 0x" << std::hex << r.wVk << ", wScan 0x" << r.wScan << ", dwFlags 0x" << r.dwFlags << std::dec << "}";
}
}  // namespace kestova::platform

namespace kestova {
namespace {

using platform::InputRecord;
using platform::KeyboardRecord;
using platform::MouseRecord;
using platform::fake::FakeInput;
using platform::fake::FakeWindow;
using platform::fake::Point;

InputRecord M(std::int32_t dx, std::int32_t dy, std::int32_t data, std::uint32_t flags) {
  return MouseRecord{dx, dy, data, flags};
}
InputRecord K(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) { return KeyboardRecord{vk, scan, flags}; }

KeyDown down(std::string key, std::string code, bool ctrl = false, bool alt = false, bool shift = false,
             bool meta = false) {
  return KeyDown{std::move(key), std::move(code), ctrl, alt, shift, meta};
}
KeyUp up(std::string key, std::string code, bool ctrl = false, bool alt = false, bool shift = false,
         bool meta = false) {
  return KeyUp{std::move(key), std::move(code), ctrl, alt, shift, meta};
}

// On the default 1920x1080 desktop: x 0.5 -> 32768, 0.25 -> 16384, 0.75 -> 49151.
constexpr std::int32_t kHalf = 32768;
constexpr std::int32_t kQuarter = 16384;
constexpr std::int32_t kThreeQuarters = 49151;

const std::vector<FakeWindow> kOwnEverywhere{{0, 0, 1920, 1080, FakeInput::kDefaultProcessId}};
const std::vector<FakeWindow> kOtherEverywhere{{0, 0, 1920, 1080, 9}};

struct Case {
  const char* name;
  RemoteInputEvent event;
  std::vector<InputRecord> records;
  std::vector<FakeWindow> windows = {};
  std::vector<Point> probes = {};
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InjectEvent : public testing_support::FakePlatformTest, public testing::WithParamInterface<Case> {};

TEST_P(InjectEvent, SendsExactlyTheseRecords) {
  const Case& c = GetParam();
  input->set_windows(c.windows);
  auto status = inject_event(c.event, std::nullopt);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(input->sent, c.records);
  EXPECT_EQ(input->probes, c.probes);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Mouse, InjectEvent,
    testing::Values(
        Case{"Move", MouseMove{0.5, 0.5}, {M(kHalf, kHalf, 0, 0xC001)}, kOwnEverywhere},
        Case{"DownLeft", MouseDown{"left", 0.25, 0.75},
             {M(kQuarter, kThreeQuarters, 0, 0xC001), M(kQuarter, kThreeQuarters, 0, 0xC002)},
             {}, {{480, 810}}},
        Case{"DownRightOverAnotherProcess", MouseDown{"right", 0.5, 0.5},
             {M(kHalf, kHalf, 0, 0xC001), M(kHalf, kHalf, 0, 0xC008)}, kOtherEverywhere, {{960, 540}}},
        Case{"DownMiddle", MouseDown{"middle", 0.5, 0.5}, {M(kHalf, kHalf, 0, 0xC001), M(kHalf, kHalf, 0, 0xC020)},
             {}, {{960, 540}}},
        Case{"DownCapitalRightIsLeft", MouseDown{"Right", 0.5, 0.5},
             {M(kHalf, kHalf, 0, 0xC001), M(kHalf, kHalf, 0, 0xC002)}, {}, {{960, 540}}},
        Case{"DownEmptyIsLeft", MouseDown{"", 0.5, 0.5}, {M(kHalf, kHalf, 0, 0xC001), M(kHalf, kHalf, 0, 0xC002)},
             {}, {{960, 540}}},
        Case{"DownOverOwnWindowSendsOnlyTheMove", MouseDown{"left", 0.5, 0.5}, {M(kHalf, kHalf, 0, 0xC001)},
             kOwnEverywhere, {{960, 540}}},
        Case{"UpIsOneRecordWithoutMove", MouseUp{"left", 0.25, 0.5}, {M(kQuarter, kHalf, 0, 0xC004)}},
        Case{"UpOverOwnWindowStillSent", MouseUp{"right", 0.5, 0.5}, {M(kHalf, kHalf, 0, 0xC010)}, kOwnEverywhere},
        Case{"UpMiddle", MouseUp{"middle", 0.5, 0.5}, {M(kHalf, kHalf, 0, 0xC040)}},
        Case{"WheelDownIsMinusOneNotch", MouseWheel{0, 3, 0.5, 0.5},
             {M(kHalf, kHalf, 0, 0xC001), M(kHalf, kHalf, -120, 0xC800)}, {}, {{960, 540}}},
        Case{"WheelUpIsPlusOneNotch", MouseWheel{0, -0.5, 0.5, 0.5},
             {M(kHalf, kHalf, 0, 0xC001), M(kHalf, kHalf, 120, 0xC800)}, {}, {{960, 540}}},
        Case{"WheelVerticalBeforeHorizontal", MouseWheel{250, 3, 0.5, 0.5},
             {M(kHalf, kHalf, 0, 0xC001), M(kHalf, kHalf, -120, 0xC800), M(kHalf, kHalf, 120, 0xD000)}, {},
             {{960, 540}}},
        Case{"WheelLeft", MouseWheel{-1e9, 0, 0.5, 0.5},
             {M(kHalf, kHalf, 0, 0xC001), M(kHalf, kHalf, -120, 0xD000)}, {}, {{960, 540}}},
        Case{"WheelBothZeroSendsTheMove", MouseWheel{0, -0.0, 0.5, 0.5}, {M(kHalf, kHalf, 0, 0xC001)}, {},
             {{960, 540}}},
        Case{"WheelOverOwnWindowSendsOnlyTheMove", MouseWheel{1, 1, 0.5, 0.5}, {M(kHalf, kHalf, 0, 0xC001)},
             kOwnEverywhere, {{960, 540}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, InjectEvent,
    testing::Values(
        Case{"CharacterTypedAsUnicode", down("a", "KeyA"), {K(0, 0x61, 0x0004)}, kOwnEverywhere},
        Case{"CtrlTakesTheVirtualKey", down("a", "KeyA", true), {K(0x41, 0, 0x0000)}},
        Case{"MetaTakesTheVirtualKey", down("a", "KeyA", false, false, false, true), {K(0x41, 0, 0x0000)}},
        Case{"AltStaysUnicode", down("a", "KeyA", false, true), {K(0, 0x61, 0x0004)}},
        Case{"ShiftStaysUnicode", down("A", "KeyA", false, false, true), {K(0, 0x41, 0x0004)}},
        Case{"UpUnicode", up("a", "KeyA"), {K(0, 0x61, 0x0006)}},
        Case{"UpCtrl", up("a", "KeyA", true), {K(0x41, 0, 0x0002)}},
        Case{"SpaceAsUnicode", down(" ", "Space"), {K(0, 0x20, 0x0004)}},
        Case{"CtrlSpaceAsVirtualKey", down(" ", "Space", true), {K(0x20, 0, 0x0000)}},
        Case{"EnterWithNumpadCodeSendsNothing", down("Enter", "NumpadEnter"), {}},
        Case{"EnterVirtualKey", down("Enter", "Enter"), {K(0x0D, 0, 0x0000)}},
        Case{"CtrlWithUnknownCodeSendsNothing", down("a", "Home", true), {}},
        Case{"SurrogatePairDown", down("\xf0\x9f\x98\x80", "Unidentified"), {K(0, 0xD83D, 0x0004), K(0, 0xDE00, 0x0004)}},
        Case{"SurrogatePairUp", up("\xf0\x9f\x98\x80", ""), {K(0, 0xD83D, 0x0006), K(0, 0xDE00, 0x0006)}},
        Case{"DeleteCharacterTakesTheVirtualKey", down("\x7f", "Delete"), {K(0x2E, 0, 0x0000)}},
        Case{"C1ControlTakesTheVirtualKey", down("\xc2\x85", "KeyA"), {K(0x41, 0, 0x0000)}},
        Case{"LastC1ControlTakesTheVirtualKey", down("\xc2\x9f", "KeyB"), {K(0x42, 0, 0x0000)}},
        Case{"NoBreakSpaceTypedAsUnicode", down("\xc2\xa0", "Space"), {K(0, 0xA0, 0x0004)}},
        Case{"ControlCharacterTakesTheVirtualKey", down("\x1f", "Tab"), {K(0x09, 0, 0x0000)}},
        Case{"EmptyKeyTakesTheVirtualKey", down("", "KeyQ"), {K(0x51, 0, 0x0000)}},
        Case{"KeyNameTakesTheVirtualKey", down("Backspace", "Backspace"), {K(0x08, 0, 0x0000)}},
        Case{"AccentedCharacter", down("\xc3\xa9", "KeyE"), {K(0, 0xE9, 0x0004)}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Texts, InjectEvent,
    testing::Values(
        Case{"DownUpPerCharacter", Text{"h\xc3\xa9"},
             {K(0, 0x68, 0x0004), K(0, 0x68, 0x0006), K(0, 0xE9, 0x0004), K(0, 0xE9, 0x0006)}, kOwnEverywhere},
        Case{"Empty", Text{""}, {}},
        Case{"SurrogatePairUnitByUnit", Text{"\xf0\x9f\x98\x80"},
             {K(0, 0xD83D, 0x0004), K(0, 0xD83D, 0x0006), K(0, 0xDE00, 0x0004), K(0, 0xDE00, 0x0006)}},
        Case{"ControlCharactersAreTypedToo", Text{"\n"}, {K(0, 0x0A, 0x0004), K(0, 0x0A, 0x0006)}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct Refusal {
  const char* name;
  RemoteInputEvent event;
  std::size_t refused_call;
  std::size_t records_tried;
  std::size_t probes;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class SendInputRefuses : public testing_support::FakePlatformTest, public testing::WithParamInterface<Refusal> {};

TEST_P(SendInputRefuses, EndsTheEventAtTheRefusedRecord) {
  const Refusal& c = GetParam();
  input->refuse_call(c.refused_call);
  auto status = inject_event(c.event, std::nullopt);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "SendInput 실패");
  EXPECT_EQ(input->sent.size(), c.records_tried);
  EXPECT_EQ(input->probes.size(), c.probes);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Events, SendInputRefuses,
    testing::Values(Refusal{"Move", MouseMove{0.5, 0.5}, 1, 1, 0},
                    Refusal{"DownFirstRecord", MouseDown{"left", 0.5, 0.5}, 1, 1, 0},
                    Refusal{"DownButtonRecord", MouseDown{"left", 0.5, 0.5}, 2, 2, 1},
                    Refusal{"Up", MouseUp{"left", 0.5, 0.5}, 1, 1, 0},
                    Refusal{"WheelFirstRecord", MouseWheel{1, 1, 0.5, 0.5}, 1, 1, 0},
                    Refusal{"WheelVerticalStopsHorizontal", MouseWheel{1, 1, 0.5, 0.5}, 2, 2, 1},
                    Refusal{"WheelHorizontal", MouseWheel{1, 1, 0.5, 0.5}, 3, 3, 1},
                    Refusal{"UnicodeKey", down("a", "KeyA"), 1, 1, 0},
                    Refusal{"HighSurrogateStopsLow", up("\xf0\x9f\x98\x80", ""), 1, 1, 0},
                    Refusal{"VirtualKey", down("a", "KeyA", true), 1, 1, 0},
                    Refusal{"TextFirstRecord", Text{"h\xc3\xa9"}, 1, 1, 0},
                    Refusal{"TextThirdRecord", Text{"h\xc3\xa9"}, 3, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct MetricReads {
  const char* name;
  RemoteInputEvent event;
  std::vector<FakeWindow> windows;
  std::size_t mappings;  // each mapping asks the four virtual-screen metrics
};

void PrintTo(const MetricReads& c, std::ostream* os) { *os << c.name; }

class MapsAfresh : public testing_support::FakePlatformTest, public testing::WithParamInterface<MetricReads> {};

// Presses and wheel turns map their point again after the own-window test,
// so a desktop that changed in between is honoured; keys map nothing.
TEST_P(MapsAfresh, EveryMappingReadsTheMetricsInOrder) {
  input->set_windows(GetParam().windows);
  ASSERT_TRUE(inject_event(GetParam().event, std::nullopt).ok());
  std::vector<int> expected;
  for (std::size_t i = 0; i < GetParam().mappings; ++i) {
    expected.insert(expected.end(), {platform::SM_XVIRTUALSCREEN, platform::SM_YVIRTUALSCREEN,
                                     platform::SM_CXVIRTUALSCREEN, platform::SM_CYVIRTUALSCREEN});
  }
  EXPECT_EQ(display->asked, expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Events, MapsAfresh,
    testing::Values(MetricReads{"Move", MouseMove{0.5, 0.5}, {}, 1},
                    MetricReads{"Down", MouseDown{"left", 0.5, 0.5}, {}, 3},
                    MetricReads{"DownOverOwnWindow", MouseDown{"left", 0.5, 0.5}, kOwnEverywhere, 2},
                    MetricReads{"Up", MouseUp{"left", 0.5, 0.5}, {}, 1},
                    MetricReads{"Wheel", MouseWheel{1, 1, 0.5, 0.5}, {}, 3},
                    MetricReads{"WheelOverOwnWindow", MouseWheel{1, 1, 0.5, 0.5}, kOwnEverywhere, 2},
                    MetricReads{"Key", down("a", "KeyA"), {}, 0}, MetricReads{"Text", Text{"ab"}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(MapsAfresh, ButtonRecordUsesTheDesktopOfItsOwnMapping) {
  const TargetArea monitor = MonitorRect{1920, 0, 1920, 1080};
  display->set_system_metric(platform::SM_CXVIRTUALSCREEN, 3840);
  // The desktop shrinks while the move goes out.
  input->set_observer([&](const InputRecord&) { display->set_system_metric(platform::SM_CXVIRTUALSCREEN, 1920); });
  ASSERT_TRUE(inject_event(MouseDown{"left", 0.5, 0.5}, monitor).ok());
  EXPECT_EQ(input->sent, (std::vector<InputRecord>{M(49151, kHalf, 0, 0xC001), M(65535, kHalf, 0, 0xC002)}));
}

class InjectInput : public testing_support::FakePlatformTest {};

TEST_F(InjectInput, MapsOntoTheTargetsMonitor) {
  install({0, 0, 3840, 1080});
  InputTarget target;
  target.area.replace(MonitorRect{1920, 0, 1920, 1080});
  ASSERT_TRUE(inject_input(target, MouseMove{0.5, 0.5}).ok());
  EXPECT_EQ(input->sent, (std::vector<InputRecord>{M(49151, 32768, 0, 0xC001)}));
}

TEST_F(InjectInput, RefusalReachesTheCommand) {
  InputTarget target;
  input->refuse_call(1);
  auto status = inject_input(target, Text{"x"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "SendInput 실패");
  EXPECT_EQ(input->sent.size(), 1u);
}

// The event works on the copy taken at its start, without the lock: another
// thread can change the target while records go out, and the change applies
// from the next event on.
TEST_F(InjectInput, TargetChangedMidEventAppliesToTheNextEvent) {
  install({0, 0, 3840, 1080});
  InputTarget target;
  target.area.replace(MonitorRect{1920, 0, 1920, 1080});
  bool changed = false;
  input->set_observer([&](const InputRecord&) {
    if (changed) return;
    changed = true;
    std::thread([&] { target.area.replace(std::nullopt); }).join();
  });
  ASSERT_TRUE(inject_input(target, MouseDown{"left", 0.5, 0.5}).ok());
  ASSERT_TRUE(inject_input(target, MouseMove{0.5, 0.5}).ok());
  EXPECT_EQ(input->sent, (std::vector<InputRecord>{M(49151, 32768, 0, 0xC001), M(49151, 32768, 0, 0xC002),
                                                   M(kHalf, kHalf, 0, 0xC001)}));
  EXPECT_EQ(input->probes, (std::vector<Point>{{2880, 540}}));
}

}  // namespace
}  // namespace kestova
