// The compiled Windows resources of the executable: version block, icon group
// and manifest, read back from the .res file the resource compiler wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Resource {
  int type = 0;
  int name = 0;
  int language = 0;
  Bytes data;
};

std::uint32_t u32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t u16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

std::vector<Resource> read_res(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Resource> out;
  std::size_t at = 0;
  while (at + 32 <= b.size()) {
    const std::uint32_t data_size = u32(b, at), header_size = u32(b, at + 4);
    std::size_t p = at + 8;
    auto id = [&]() {
      if (u16(b, p) == 0xFFFF) {
        const int v = u16(b, p + 2);
        p += 4;
        return v;
      }
      while (u16(b, p) != 0) p += 2;  // a named entry; not used here
      p += 2;
      return -1;
    };
    Resource r;
    r.type = id();
    r.name = id();
    r.language = u16(b, at + header_size - 14);
    r.data.assign(b.begin() + at + header_size, b.begin() + at + header_size + data_size);
    if (data_size > 0) out.push_back(std::move(r));
    at += header_size + data_size;
    at = (at + 3) & ~std::size_t(3);
  }
  return out;
}

std::string utf16(const std::string& ascii) {
  std::string s;
  for (char c : ascii) {
    s += c;
    s += '\0';
  }
  return s;
}

class WindowsResources : public ::testing::Test {
 protected:
  void SetUp() override { resources = read_res(KESTOVA_WINDOWS_RES); }
  std::vector<const Resource*> of_type(int type) {
    std::vector<const Resource*> out;
    for (const auto& r : resources)
      if (r.type == type) out.push_back(&r);
    return out;
  }
  std::vector<Resource> resources;
};

constexpr int kIcon = 3, kGroupIcon = 14, kVersion = 16, kManifest = 24;

TEST_F(WindowsResources, CarryOneVersionBlockWithTheIdentity) {
  auto versions = of_type(kVersion);
  ASSERT_EQ(versions.size(), 1u);
  const Bytes& v = versions[0]->data;
  const std::string text(v.begin(), v.end());
  // VS_FIXEDFILEINFO follows the "VS_VERSION_INFO" key, aligned to 4.
  const auto key = text.find(utf16("VS_VERSION_INFO"));
  ASSERT_NE(key, std::string::npos);
  std::size_t fixed = (key + utf16("VS_VERSION_INFO").size() + 2 + 3) & ~std::size_t(3);
  ASSERT_EQ(u32(v, fixed), 0xFEEF04BDu);
  // The version of project(VERSION), as major << 16 | minor, patch << 16 | 0.
  constexpr std::uint32_t high = KESTOVA_VERSION_MAJOR << 16 | KESTOVA_VERSION_MINOR;
  constexpr std::uint32_t low = KESTOVA_VERSION_PATCH << 16;
  EXPECT_EQ(u32(v, fixed + 8), high) << "file version major.minor";
  EXPECT_EQ(u32(v, fixed + 12), low) << "file version .patch.0";
  EXPECT_EQ(u32(v, fixed + 16), high) << "product version major.minor";
  EXPECT_EQ(u32(v, fixed + 20), low) << "product version .patch.0";
  EXPECT_EQ(u32(v, fixed + 36), 1u) << "an application";
  for (const auto& [name, value] : std::map<std::string, std::string>{{"CompanyName", "kestova"},
                                                                      {"FileDescription", "Kestova Agent"},
                                                                      {"FileVersion", KESTOVA_PROJECT_VERSION},
                                                                      {"ProductName", "Kestova Agent"},
                                                                      {"ProductVersion", KESTOVA_PROJECT_VERSION}}) {
    const auto at = text.find(utf16(name) + std::string(2, '\0'));
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_NE(text.find(utf16(value) + std::string(2, '\0'), at), std::string::npos) << name;
  }
  EXPECT_NE(text.find(utf16("000004b0")), std::string::npos) << "language neutral, Unicode";
}

TEST_F(WindowsResources, CarryOneIconGroupOf16_32_128BitmapsAnd256Png) {
  auto groups = of_type(kGroupIcon);
  ASSERT_EQ(groups.size(), 1u);
  const Bytes& g = groups[0]->data;
  ASSERT_EQ(u16(g, 2), 1) << "an icon group";
  ASSERT_EQ(u16(g, 4), 4) << "four images";
  std::map<int, const Resource*> icons;
  for (const auto* r : of_type(kIcon)) icons[r->name] = r;
  const int want[] = {16, 32, 128, 256};
  for (int i = 0; i < 4; ++i) {
    const std::size_t e = 6 + 14 * static_cast<std::size_t>(i);
    const int width = g[e] == 0 ? 256 : g[e];
    EXPECT_EQ(width, want[i]);
    EXPECT_EQ(u16(g, e + 6), 32) << "32 bits a pixel";
    const Resource* image = icons[u16(g, e + 12)];
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(u32(g, e + 8), image->data.size());
    if (want[i] == 256) {
      const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      EXPECT_TRUE(std::equal(png.begin(), png.end(), image->data.begin())) << "256 as PNG";
    } else {
      EXPECT_EQ(u32(image->data, 0), 40u) << want[i] << " as a bitmap";
      EXPECT_EQ(static_cast<int>(u32(image->data, 4)), want[i]);
      EXPECT_EQ(static_cast<int>(u32(image->data, 8)), 2 * want[i]);
    }
  }
}

TEST_F(WindowsResources, CarryAManifestThatOnlyAsksForCommonControls6) {
  auto manifests = of_type(kManifest);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0]->name, 1);
  const std::string text(manifests[0]->data.begin(), manifests[0]->data.end());
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  EXPECT_EQ(text.find("<trustInfo"), std::string::npos);
  EXPECT_EQ(text.find("<application"), std::string::npos);
}

}  // namespace
