#include "app/platform_answers.h"

#include "platform/platform.h"

namespace kestova {

Json to_json(const PermissionState& s) {
  return Json{{"screen", s.screen}, {"input", s.input}, {"applicable", s.applicable}};
}

Json to_json(const InstallState& s) {
  return Json{{"translocated", s.translocated}, {"in_applications", s.in_applications}, {"path", s.path}};
}

PermissionState get_permissions() { return {}; }

InstallState install_state_for(const Result<std::string>& executable_path) {
  if (!executable_path) return {};
  const std::string& path = executable_path.value();
  return InstallState{
      .translocated = path.find("/AppTranslocation/") != std::string::npos,
      .in_applications = path.starts_with("/Applications/"),
      .path = path,
  };
}

InstallState get_install_state(const platform::Services& services) {
  const std::shared_ptr<platform::System>& system = services.system;
  if (!system) return {};
  return install_state_for(system->current_executable_path());
}

Status open_applications_folder(host::App& app) {
  if (Status s = app.open_with_system(kApplicationsFolder); !s) {
    return error("폴더를 열지 못했습니다: " + s.error());
  }
  return {};
}

Status open_permission_settings(host::App& app, std::string_view which) {
  const std::string_view target = which == "input" ? kAccessibilitySettingsUrl : kScreenCaptureSettingsUrl;
  if (Status s = app.open_with_system(target); !s) {
    return error("설정을 열지 못했습니다: " + s.error());
  }
  return {};
}

}  // namespace kestova
