#pragma once
// Answers for the macOS panels of the main page (permissions, install
// location, system settings) and the opening commands behind their buttons.
#include <string>
#include <string_view>

#include "host/app.h"
#include "platform/platform.h"
#include "util/json.h"
#include "util/result.h"

namespace kestova {

struct PermissionState {
  bool screen = true;
  bool input = true;
  bool applicable = false;  // the permission checks do not apply here
};
Json to_json(const PermissionState& state);

struct InstallState {
  bool translocated = false;
  bool in_applications = false;
  std::string path;
};
Json to_json(const InstallState& state);

// The macOS Security & Privacy pane at the accessibility and the
// screen-recording anchors.
inline constexpr std::string_view kAccessibilitySettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
inline constexpr std::string_view kScreenCaptureSettingsUrl =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
inline constexpr std::string_view kApplicationsFolder = "/Applications";

PermissionState get_permissions();

// The install state for an executable path (a failure gives the empty path
// and two false flags).
InstallState install_state_for(const Result<std::string>& executable_path);
InstallState get_install_state(const platform::Services& services);

Status open_applications_folder(host::App& app);
// "input" (exactly) opens the accessibility page, anything else the
// screen-recording page.
Status open_permission_settings(host::App& app, std::string_view which);

}  // namespace kestova
