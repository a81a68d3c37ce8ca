// One version: project(VERSION) in the top-level CMakeLists.txt is the
// source; the generated header carries it, and the pages' package files
// must agree with it (a bump edits those by hand).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/version.h"
#include "util/json.h"

namespace kestova {
namespace {

Json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  return Json::parse(in, nullptr, /*allow_exceptions=*/false);
}

const std::filesystem::path kRoot = KESTOVA_SOURCE_DIR;

TEST(Version, GeneratedHeaderCarriesTheProjectVersion) { EXPECT_EQ(config::kVersion, KESTOVA_PROJECT_VERSION); }

TEST(Version, PackageJsonAgreesWithTheProject) {
  const Json package = read_json(kRoot / "package.json");
  ASSERT_TRUE(package.is_object());
  EXPECT_EQ(package.value("version", ""), config::kVersion);
}

TEST(Version, PackageLockAgreesWithTheProject) {
  const Json lock = read_json(kRoot / "package-lock.json");
  ASSERT_TRUE(lock.is_object());
  EXPECT_EQ(lock.value("version", ""), config::kVersion);
  ASSERT_TRUE(lock.contains("packages") && lock["packages"].contains(""));
  EXPECT_EQ(lock["packages"][""].value("version", ""), config::kVersion);
}

}  // namespace
}  // namespace kestova
