// The SendInput backend into a window of another process (run under Wine
// with Xvfb): win32_input_recorder shows a window over the whole screen and
// writes down the messages it receives; buttons, wheel notches, virtual keys
// and typed text must arrive there as the right window messages.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "input/inject.h"
#include "platform/fake/fake_display.h"
#include "platform/platform.h"
#include "platform/win32/win32_input.h"
#include "remote_input_cases.h"

// Last: <windows.h> defines macros that clash with names above.
#include <windows.h>

namespace kestova::testing {
namespace {

using namespace input_cases;

std::string beside_this_program(const char* name) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, n);
  return dir.substr(0, dir.find_last_of('\\') + 1) + name;
}

// The recorder process and its record file.
class Recorder {
 public:
  bool start() {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    file_ = std::string(dir) + "kestova-input-record-" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileA(file_.c_str());
    std::string command = "\"" + beside_this_program("win32_input_recorder.exe") + "\" \"" + file_ + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
      return false;
    }
    CloseHandle(process_.hThread);
    if (!read_until([](const std::string& l) { return l.rfind("ready", 0) == 0; })) return false;
    window_ = FindWindowW(L"KestovaInputRecorder", nullptr);
    return window_ != nullptr;
  }

  void stop() {
    if (!process_.hProcess) return;
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hProcess);
    process_ = {};
    DeleteFileA(file_.c_str());
  }

  // Asks the recorder to bring its window to the front and take the
  // keyboard focus; whether it has it.
  bool focus() {
    PostMessageW(window_, WM_APP, 0, 0);
    std::string answer;
    read_until([&](const std::string& l) {
      answer = l;
      return l == "focused" || l == "not focused";
    });
    return answer == "focused";
  }

  // Closes the batch with an F24 press (behind every record sent before it
  // in the same input queue) and answers the lines written since the last.
  std::vector<std::string> batch(platform::Input& input) {
    input.send_input(platform::KeyboardRecord{VK_F24, 0, 0});
    input.send_input(platform::KeyboardRecord{VK_F24, 0, platform::KeyFlags::kKeyUp});
    std::vector<std::string> lines;
    if (!read_until([](const std::string& l) { return l == "end"; }, &lines)) ADD_FAILURE() << "the batch never ended";
    return lines;
  }

 private:
  // Reads the lines written after those read before, up to the first that
  // `last` accepts (within 10 s); the lines before it go to `before`.
  bool read_until(const std::function<bool(const std::string&)>& last, std::vector<std::string>* before = nullptr) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      std::ifstream in(file_);
      std::vector<std::string> lines;
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      for (std::size_t i = read_; i < lines.size(); ++i) {
        if (!last(lines[i])) continue;
        if (before) before->assign(lines.begin() + static_cast<std::ptrdiff_t>(read_), lines.begin() + i);
        read_ = i + 1;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < limit);
    return false;
  }

  std::string file_;
  PROCESS_INFORMATION process_{};
  HWND window_ = nullptr;
  std::size_t read_ = 0;  // lines read so far
};

// One recorder for all cases, started at first use and closed after the
// last test: starting a process under Wine is slow. (The window of
// win32_input_test.cpp's cases, made later and also top-most, lies above it
// while they run; the focus comes back to the recorder when it is gone.)
Recorder* g_recorder = nullptr;
bool g_recorder_started = false;

class RecorderEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_recorder) g_recorder->stop();
    delete g_recorder;
    g_recorder = nullptr;
  }
};
[[maybe_unused]] ::testing::Environment* const g_recorder_environment =
    ::testing::AddGlobalTestEnvironment(new RecorderEnvironment);

class Win32InputToAnotherWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_recorder) return;
    g_recorder = new Recorder();
    g_recorder_started = g_recorder->start();
  }

  void SetUp() override {
    ASSERT_TRUE(g_recorder_started) << "the recorder did not start";
    recorder_ = g_recorder;
    auto display = std::make_shared<platform::fake::FakeDisplay>();
    for (int m : {SM_XVIRTUALSCREEN, SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN}) {
      display->set_system_metric(m, GetSystemMetrics(m));
    }
    input_ = platform::win32::make_win32_input();
    platform::install({display, nullptr, input_});
    focused_ = recorder_->focus();
    recorder_->batch(*input_);  // whatever came before this case
  }
  void TearDown() override { platform::install({}); }

  // Sends the events and answers the messages of the given kinds (prefixes).
  std::vector<std::string> received(const std::vector<RemoteInputEvent>& events,
                                    const std::vector<std::string>& kinds) {
    for (const auto& e : events) {
      auto status = inject_event(e, std::nullopt);
      EXPECT_TRUE(status.ok()) << status.error();
    }
    std::vector<std::string> out;
    for (const std::string& line : recorder_->batch(*input_)) {
      for (const std::string& k : kinds) {
        if (line.rfind(k + " ", 0) == 0 || line == k) {
          out.push_back(line);
          break;
        }
      }
    }
    return out;
  }

  Recorder* recorder_ = nullptr;
  bool focused_ = false;
  std::shared_ptr<platform::Input> input_;
};

const std::vector<std::string> kButtonMessages = {"WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_RBUTTONDOWN", "WM_RBUTTONUP",
                                                  "WM_MBUTTONDOWN", "WM_MBUTTONUP", "WM_MOUSEWHEEL",  "WM_MOUSEHWHEEL"};

std::string button_message(Button b, bool down) {
  const char* name = b == Button::Left ? "L" : b == Button::Right ? "R" : "M";
  return std::string("WM_") + name + (down ? "BUTTONDOWN" : "BUTTONUP");
}

class Win32ButtonsElsewhere : public Win32InputToAnotherWindow, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(Win32ButtonsElsewhere, ArriveAsButtonMessages) {
  const ButtonCase& c = GetParam();
  EXPECT_EQ(received({MouseDown{c.button, 0.5, 0.5}, MouseUp{c.button, 0.5, 0.5}}, kButtonMessages),
            (std::vector<std::string>{button_message(c.pressed, true), button_message(c.pressed, false)}));
}

INSTANTIATE_TEST_SUITE_P(Names, Win32ButtonsElsewhere, ::testing::ValuesIn(kButtonCases),
                         [](const auto& info) { return std::string(info.param.name); });

// WM_MOUSEWHEEL's amount is positive away from the user; WM_MOUSEHWHEEL's
// positive to the right.
std::string wheel_message(Notch n) {
  switch (n) {
    case Notch::Down: return "WM_MOUSEWHEEL -120";
    case Notch::Up: return "WM_MOUSEWHEEL 120";
    case Notch::Right: return "WM_MOUSEHWHEEL 120";
    case Notch::Left: break;
  }
  return "WM_MOUSEHWHEEL -120";
}

class Win32WheelElsewhere : public Win32InputToAnotherWindow, public ::testing::WithParamInterface<WheelCase> {};

TEST_P(Win32WheelElsewhere, ArrivesAsWheelMessagesWithTheirSign) {
  const WheelCase& c = GetParam();
  std::vector<std::string> expected;
  for (Notch n : c.notches) expected.push_back(wheel_message(n));
  EXPECT_EQ(received({MouseWheel{c.deltaX, c.deltaY, 0.5, 0.5}}, kButtonMessages), expected);
}

INSTANTIATE_TEST_SUITE_P(Deltas, Win32WheelElsewhere, ::testing::ValuesIn(kWheelCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Win32TypingElsewhere : public Win32InputToAnotherWindow, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(Win32TypingElsewhere, ArrivesAsCharMessagesInUtf16) {
  if (!focused_) GTEST_SKIP() << "the recorder's window did not get the keyboard focus here";
  std::vector<std::string> expected;
  char text[32];
  for (char32_t c : GetParam().typed) {
    for (std::uint32_t unit :
         c > 0xFFFF ? std::vector<std::uint32_t>{0xD800u + ((c - 0x10000) >> 10), 0xDC00u + ((c - 0x10000) & 0x3FF)}
                    : std::vector<std::uint32_t>{c}) {
      std::snprintf(text, sizeof text, "WM_CHAR 0x%04X", static_cast<unsigned>(unit));
      expected.push_back(text);
    }
  }
  EXPECT_EQ(received(GetParam().events, {"WM_CHAR"}), expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, Win32TypingElsewhere, ::testing::ValuesIn(kTypingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct VirtualKeyCase {
  const char* name;
  std::vector<RemoteInputEvent> events;
  std::vector<std::string> seen;
};

class Win32VirtualKeysElsewhere : public Win32InputToAnotherWindow,
                                  public ::testing::WithParamInterface<VirtualKeyCase> {};

TEST_P(Win32VirtualKeysElsewhere, ArriveAsKeyMessages) {
  if (!focused_) GTEST_SKIP() << "the recorder's window did not get the keyboard focus here";
  EXPECT_EQ(received(GetParam().events, {"WM_KEYDOWN", "WM_KEYUP", "WM_SYSKEYDOWN", "WM_SYSKEYUP"}), GetParam().seen);
}

VirtualKeyCase press(const char* name, const char* code, std::vector<std::string> seen, bool ctrl = false) {
  return {name, {key_down(code, code, ctrl), key_up(code, code, ctrl)}, std::move(seen)};
}

// Keys that sit in the extended block of a real keyboard (arrows, Delete,
// the Windows key) arrive without the extended-key bit (bit 24 of lParam):
// the records carry no KEYEVENTF_EXTENDEDKEY. Alt alone is a system key.
INSTANTIATE_TEST_SUITE_P(Keys, Win32VirtualKeysElsewhere,
                         ::testing::Values(press("F5", "F5", {"WM_KEYDOWN 0x74", "WM_KEYUP 0x74"}),
                                           press("Enter", "Enter", {"WM_KEYDOWN 0x0D", "WM_KEYUP 0x0D"}),
                                           VirtualKeyCase{"CtrlA",
                                                          {key_down("a", "KeyA", true), key_up("a", "KeyA", true)},
                                                          {"WM_KEYDOWN 0x41", "WM_KEYUP 0x41"}},
                                           press("ArrowUp", "ArrowUp", {"WM_KEYDOWN 0x26", "WM_KEYUP 0x26"}),
                                           press("ArrowLeft", "ArrowLeft", {"WM_KEYDOWN 0x25", "WM_KEYUP 0x25"}),
                                           press("Delete", "Delete", {"WM_KEYDOWN 0x2E", "WM_KEYUP 0x2E"}),
                                           press("MetaLeft", "MetaLeft", {"WM_KEYDOWN 0x5B", "WM_KEYUP 0x5B"}),
                                           press("ShiftRight", "ShiftRight", {"WM_KEYDOWN 0x10", "WM_KEYUP 0x10"}),
                                           press("ControlLeft", "ControlLeft", {"WM_KEYDOWN 0x11", "WM_KEYUP 0x11"}),
                                           press("AltRight", "AltRight", {"WM_SYSKEYDOWN 0x12", "WM_SYSKEYUP 0x12"})),
                         [](const auto& info) { return std::string(info.param.name); });

// The oracle itself: a record that does carry the flag is seen with the bit.
TEST_F(Win32InputToAnotherWindow, ExtendedKeyBitIsSeenWhenARecordCarriesIt) {
  if (!focused_) GTEST_SKIP() << "the recorder's window did not get the keyboard focus here";
  using platform::KeyFlags;
  ASSERT_EQ(input_->send_input(platform::KeyboardRecord{VK_UP, 0, KeyFlags::kExtendedKey}), 1u);
  ASSERT_EQ(input_->send_input(platform::KeyboardRecord{VK_UP, 0, KeyFlags::kExtendedKey | KeyFlags::kKeyUp}), 1u);
  EXPECT_EQ(received({}, {"WM_KEYDOWN", "WM_KEYUP"}),
            (std::vector<std::string>{"WM_KEYDOWN 0x26 extended", "WM_KEYUP 0x26 extended"}));
}

}  // namespace
}  // namespace kestova::testing
