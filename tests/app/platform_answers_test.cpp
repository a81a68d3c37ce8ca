// Permission and install answers, the two opening commands.
#include "app/platform_answers.h"

#include <gtest/gtest.h>

#include <string>

#include "agent_fixture.h"

namespace kestova {
namespace {

using PlatformAnswers = testing::AgentFixture;

TEST_F(PlatformAnswers, PermissionsAndScreenPermission) {
  // Each call is made twice, and both rounds must give the same answers.
  for (int i = 0; i < 2; ++i) {
    auto p = app().call("get_permissions", Json::object());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.value.dump(), R"({"screen":true,"input":true,"applicable":false})");
    auto s = app().call("request_screen_permission", Json::object());
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.value, true);
  }
  // Answering permissions performs no system operation.
  EXPECT_TRUE(ops().empty());
}

// One path together with the two flags that install_state_for should derive from it. The label
// becomes the test name.
struct PathCase {
  const char* label;
  std::string path;
  bool translocated;
  bool in_applications;
};

class InstallStateFor : public ::testing::TestWithParam<PathCase> {};

TEST_P(InstallStateFor, Flags) {
  const auto& c = GetParam();
  // The path is passed as a successful Result and comes back unchanged in the state.
  const InstallState s = install_state_for(Result<std::string>(c.path));
  EXPECT_EQ(s.translocated, c.translocated);
  EXPECT_EQ(s.in_applications, c.in_applications);
  EXPECT_EQ(s.path, c.path);
  EXPECT_EQ(to_json(s),
            (Json{{"translocated", c.translocated}, {"in_applications", c.in_applications}, {"path", c.path}}));
}

// The cases show the matching rules. in_applications needs the exact, case-sensitive
// "/Applications/" prefix, including its slash. translocated needs "/AppTranslocation/" with a
// slash on each side. Both flags can hold at once, and Windows paths match neither.
INSTANTIATE_TEST_SUITE_P(
    Paths, InstallStateFor,
    ::testing::Values(PathCase{"applications", "/Applications/Kestova.app/Contents/MacOS/agent", false, true},
                      PathCase{"translocated",
                               "/private/var/folders/ab/AppTranslocation/1234/d/Kestova.app/Contents/MacOS/agent", true,
                               false},
                      PathCase{"windows", "C:\\Program Files\\Kestova Agent\\agent.exe", false, false},
                      PathCase{"network_windows", "\\\\server\\share\\agent.exe", false, false},
                      PathCase{"lower_case_applications", "/applications/Kestova.app/agent", false, false},
                      PathCase{"applications_without_slash", "/Applications", false, false},
                      PathCase{"translocation_without_slashes", "/x/AppTranslocation", false, false},
                      PathCase{"both", "/Applications/AppTranslocation/agent", true, true}),
    [](const auto& info) { return std::string(info.param.label); });

// A failed path lookup gives an empty path and both flags false. Comparing the dumped text also
// fixes the key order.
TEST(InstallState, FailedPathGivesEmptyPathAndFalseFlags) {
  const InstallState s = install_state_for(Result<std::string>(error("no path")));
  EXPECT_EQ(to_json(s).dump(), R"({"translocated":false,"in_applications":false,"path":""})");
}

// get_install_state reads the executable path from the system services.
TEST_F(PlatformAnswers, InstallStateNamesTheExecutableOfTheProcessServices) {
  const std::string path = "/private/var/folders/x/AppTranslocation/y/Kestova.app/agent";
  system().set_executable_path(path);
  auto r = app().call("get_install_state", Json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, (Json{{"translocated", true}, {"in_applications", false}, {"path", path}}));
}

// A failed executable lookup still answers ok, with the empty state.
TEST_F(PlatformAnswers, InstallStateWithoutAnExecutablePathIsEmpty) {
  system().set_executable_path(error("no such file"));
  auto r = app().call("get_install_state", Json::object());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, (Json{{"translocated", false}, {"in_applications", false}, {"path", ""}}));
}

// Both settings addresses are checked for their length of 77 and their ending anchor.
TEST(SettingsAddresses, AreSeventySevenCharactersWithTheirAnchors) {
  EXPECT_EQ(kAccessibilitySettingsUrl.size(), 77u);
  EXPECT_EQ(kScreenCaptureSettingsUrl.size(), 77u);
  EXPECT_TRUE(kAccessibilitySettingsUrl.ends_with("?Privacy_Accessibility"));
  EXPECT_TRUE(kScreenCaptureSettingsUrl.ends_with("?Privacy_ScreenCapture"));
}

struct WhichCase {
  std::string which;
  std::string_view target;
};

class OpenPermissionSettings : public testing::AgentFixture, public ::testing::WithParamInterface<WhichCase> {};

TEST_P(OpenPermissionSettings, ChoosesTheTarget) {
  auto r = app().call("open_permission_settings", Json{{"which", GetParam().which}});
  ASSERT_TRUE(r.ok) << r.value;
  // Exactly one operation is recorded: open_with_system with the chosen address as its only
  // argument.
  EXPECT_EQ(ops(), std::vector<std::string>{"* open_with_system " + Json::array({GetParam().target}).dump()});
}

// Only the exact value "input" selects the accessibility settings. A capitalised value, a trailing
// space or an empty string all fall back to the screen capture settings.
INSTANTIATE_TEST_SUITE_P(Which, OpenPermissionSettings,
                         ::testing::Values(WhichCase{"input", kAccessibilitySettingsUrl},
                                           WhichCase{"screen", kScreenCaptureSettingsUrl},
                                           WhichCase{"Input", kScreenCaptureSettingsUrl},
                                           WhichCase{"input ", kScreenCaptureSettingsUrl},
                                           WhichCase{"", kScreenCaptureSettingsUrl}));

// The folder opened is "/Applications".
TEST_F(PlatformAnswers, OpeningFailuresAnswerTheirTemplates) {
  auto folder = app().call("open_applications_folder", Json::object());
  ASSERT_TRUE(folder.ok);
  EXPECT_EQ(ops(), std::vector<std::string>{"* open_with_system [\"/Applications\"]"});

  // After open_with_system is scripted to fail, each opening command answers its own fixed message
  // followed by the failure text.
  app().fail("*", "open_with_system", "no handler");
  auto f = app().call("open_applications_folder", Json::object());
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.value, "폴더를 열지 못했습니다: no handler");
  auto s = app().call("open_permission_settings", Json{{"which", "input"}});
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.value, "설정을 열지 못했습니다: no handler");
}

}  // namespace
}  // namespace kestova
