// The layers the folders show, read from the includes: every folder of src/
// and config/ has a row that says which project folders (or, where a folder
// is too wide, which of its headers) it may include and which headers beyond
// the C++ standard library. An include must name its header: one through a
// macro is refused, since no rule could read it. OS and Qt headers belong to
// the platform backends and the Qt host only; capture, input and stream never
// reach the host backends or a platform backend; only the entry point picks a
// backend. The build enforces the same through each library's include root;
// this test keeps the rule readable and catches what a build does not see
// (a header reachable through a dependency that the folder must not use).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestova {
namespace {

namespace fs = std::filesystem;

// "*" among the headers: any header (a backend speaks to its system).
constexpr std::string_view kAnyHeader = "*";

struct FolderRule {
  std::string_view folder;              // from the repository root
  std::vector<std::string_view> uses;   // project folders, or single headers ("host/channel.h"),
                                        // that its "..." includes may name
  std::vector<std::string_view> other;  // <...> headers beyond the standard library
};

// Test names and failure messages show the folder, not the bytes.
void PrintTo(const FolderRule& rule, std::ostream* os) { *os << rule.folder; }

const std::vector<FolderRule>& rules() {
  static const std::vector<FolderRule> table = {
      // The entry point chooses the backends.
      {"src", {"app", "host", "platform", "platform/x11", "util"}, {}},
      {"src/util", {"util"}, {"nlohmann/json.hpp"}},
      // Interfaces and fakes of the platform: no system header.
      {"src/platform", {"platform", "util"}, {}},
      {"src/platform/fake", {"platform", "platform/fake", "util"}, {}},
      // The backends.
      {"src/platform/posix", {"platform", "platform/posix", "util"}, {kAnyHeader}},
      {"src/platform/x11", {"platform", "platform/posix", "platform/x11", "util"}, {kAnyHeader}},
      {"src/platform/win32", {"platform", "platform/win32", "util"}, {kAnyHeader}},
      {"src/platform/win32/scripted", {"platform", "platform/win32", "platform/win32/scripted", "util"}, {kAnyHeader}},
      // The host interface and the in-memory host: no system header.
      {"src/host", {"host", "util"}, {"cxxabi.h"}},
      {"src/host/memory", {"config", "host", "host/memory", "util"}, {}},
      {"src/host/qt", {"config", "host", "host/qt", "util"}, {kAnyHeader}},
      {"src/host/qt/tools", {}, {"brotli/encode.h"}},
      // The core subsystems.
      {"src/capture", {"capture", "platform", "util"}, {}},
      // The stream knows the host only as the channel it sends on, and the
      // platform only as the process services that start its threads.
      {"src/stream", {"capture", "host/channel.h", "platform/system.h", "stream", "util"}, {"turbojpeg.h"}},
      {"src/input", {"capture", "input", "platform", "util"}, {}},
      {"src/app", {"app", "capture", "config", "host", "input", "platform", "stream", "util"}, {}},
      {"config", {"config", "host", "util"}, {}},
      {"config/windows", {"config"}, {}},
  };
  return table;
}

// The headers of the C++ standard library (C++20), C compatibility headers
// in their <cname> spelling.
bool is_standard_header(std::string_view name) {
  static const std::set<std::string_view> names = {"algorithm",
                                                   "any",
                                                   "array",
                                                   "atomic",
                                                   "barrier",
                                                   "bit",
                                                   "bitset",
                                                   "cassert",
                                                   "cctype",
                                                   "cerrno",
                                                   "cfenv",
                                                   "cfloat",
                                                   "charconv",
                                                   "chrono",
                                                   "cinttypes",
                                                   "climits",
                                                   "clocale",
                                                   "cmath",
                                                   "compare",
                                                   "complex",
                                                   "concepts",
                                                   "condition_variable",
                                                   "coroutine",
                                                   "csetjmp",
                                                   "csignal",
                                                   "cstdarg",
                                                   "cstddef",
                                                   "cstdint",
                                                   "cstdio",
                                                   "cstdlib",
                                                   "cstring",
                                                   "ctime",
                                                   "cuchar",
                                                   "cwchar",
                                                   "cwctype",
                                                   "deque",
                                                   "exception",
                                                   "execution",
                                                   "filesystem",
                                                   "format",
                                                   "forward_list",
                                                   "fstream",
                                                   "functional",
                                                   "future",
                                                   "initializer_list",
                                                   "iomanip",
                                                   "ios",
                                                   "iosfwd",
                                                   "iostream",
                                                   "istream",
                                                   "iterator",
                                                   "latch",
                                                   "limits",
                                                   "list",
                                                   "locale",
                                                   "map",
                                                   "memory",
                                                   "memory_resource",
                                                   "mutex",
                                                   "new",
                                                   "numbers",
                                                   "numeric",
                                                   "optional",
                                                   "ostream",
                                                   "queue",
                                                   "random",
                                                   "ranges",
                                                   "ratio",
                                                   "regex",
                                                   "scoped_allocator",
                                                   "semaphore",
                                                   "set",
                                                   "shared_mutex",
                                                   "source_location",
                                                   "span",
                                                   "sstream",
                                                   "stack",
                                                   "stdexcept",
                                                   "stop_token",
                                                   "streambuf",
                                                   "string",
                                                   "string_view",
                                                   "syncstream",
                                                   "system_error",
                                                   "thread",
                                                   "tuple",
                                                   "type_traits",
                                                   "typeindex",
                                                   "typeinfo",
                                                   "unordered_map",
                                                   "unordered_set",
                                                   "utility",
                                                   "valarray",
                                                   "variant",
                                                   "vector",
                                                   "version"};
  return names.contains(name);
}

struct Include {
  int line = 0;
  std::string name;
  bool angled = false;
  bool named = true;  // false: the header comes out of a macro
};

std::vector<Include> includes_of(const std::string& text) {
  static const std::regex directive(R"(^\s*#\s*include\b\s*(.*))");
  static const std::regex spelled(R"(^([<"])([^>"]+)[>"])");
  std::vector<Include> out;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::smatch m;
    if (!std::regex_search(line, m, directive)) continue;
    const std::string rest = m[1].str();
    std::smatch h;
    if (std::regex_search(rest, h, spelled)) {
      out.push_back({n, h[2].str(), h[1].str() == "<", true});
    } else {
      out.push_back({n, rest, false, false});
    }
  }
  return out;
}

const FolderRule* rule_of(std::string_view folder) {
  for (const auto& rule : rules()) {
    if (rule.folder == folder) return &rule;
  }
  return nullptr;
}

bool contains(const std::vector<std::string_view>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The include as a project folder: "capture/monitors.h" is of "capture"; a
// name without a folder is of the including file's own folder.
std::string folder_of(const std::string& name, std::string_view own_folder) {
  const auto slash = name.rfind('/');
  if (slash != std::string::npos) return name.substr(0, slash);
  std::string_view own = own_folder;
  if (own.starts_with("src/")) own.remove_prefix(4);
  return std::string(own == "src" ? "" : own);
}

// What `file` (in `rule.folder`) includes against its row, one text each.
std::vector<std::string> violations(const FolderRule& rule, const std::string& file, const std::string& text) {
  std::vector<std::string> out;
  for (const Include& inc : includes_of(text)) {
    const std::string where = file + ":" + std::to_string(inc.line) + " includes ";
    if (!inc.named) {
      out.push_back(where + inc.name + ", a header named by a macro");
    } else if (inc.angled) {
      if (is_standard_header(inc.name) || contains(rule.other, kAnyHeader) || contains(rule.other, inc.name)) {
        continue;
      }
      out.push_back(where + "<" + inc.name + ">, not a header of this layer");
    } else if (!contains(rule.uses, folder_of(inc.name, rule.folder)) && !contains(rule.uses, inc.name)) {
      out.push_back(where + "\"" + inc.name + "\", of a folder this layer must not use");
    }
  }
  return out;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_source(const fs::path& path) {
  const auto ext = path.extension();
  return ext == ".cpp" || ext == ".h" || ext == ".in";
}

const fs::path kRoot = KESTOVA_SOURCE_DIR;

// The folders of src/ and config/ that hold sources, from the root.
std::vector<std::string> source_folders() {
  std::set<std::string> out;
  for (const char* top : {"src", "config"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
      if (entry.is_regular_file() && is_source(entry.path())) {
        out.insert(entry.path().parent_path().lexically_relative(kRoot).generic_string());
      }
    }
  }
  return {out.begin(), out.end()};
}

TEST(IncludeLayers, EveryFolderWithSourcesHasARow) {
  for (const auto& folder : source_folders()) {
    EXPECT_NE(rule_of(folder), nullptr) << folder << " has no row in the include rules";
  }
}

class FolderIncludes : public ::testing::TestWithParam<FolderRule> {};

TEST_P(FolderIncludes, NameOnlyWhatTheLayerMayUse) {
  const FolderRule& rule = GetParam();
  const fs::path dir = kRoot / rule.folder;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || !is_source(entry.path())) continue;
    ++files;
    const std::string file = entry.path().lexically_relative(kRoot).generic_string();
    for (const auto& v : violations(rule, file, read(entry.path()))) ADD_FAILURE() << v;
  }
  EXPECT_GT(files, 0) << rule.folder << " holds no sources: drop its row";
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderIncludes, ::testing::ValuesIn(rules()), [](const auto& info) {
  std::string name(info.param.folder);
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
});

// The checker itself, on one line of a file in a folder.
struct LineCase {
  const char* label;
  std::string_view folder;
  const char* line;
  bool refused;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.folder << ": " << c.line; }

class IncludeRule : public ::testing::TestWithParam<LineCase> {};

TEST_P(IncludeRule, RefusesWhatTheLayerMustNotInclude) {
  const LineCase& c = GetParam();
  const FolderRule* rule = rule_of(c.folder);
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(violations(*rule, "f.cpp", std::string("// x\n") + c.line + "\n").size(), c.refused ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IncludeRule,
    ::testing::Values(LineCase{"capture_interface", "src/capture", "#include \"platform/platform.h\"", false},
                      LineCase{"capture_own", "src/capture", "#include \"capture/monitors.h\"", false},
                      LineCase{"capture_standard", "src/capture", "#include <vector>", false},
                      LineCase{"capture_host", "src/capture", "#include \"host/app.h\"", true},
                      LineCase{"capture_backend", "src/capture", "#include \"platform/x11/x11_display.h\"", true},
                      LineCase{"capture_xlib", "src/capture", "#include <X11/Xlib.h>", true},
                      LineCase{"capture_qt", "src/capture", "#include <QString>", true},
                      LineCase{"capture_posix", "src/capture", "#  include <unistd.h>", true},
                      LineCase{"input_host", "src/input", "#include \"host/channel.h\"", true},
                      LineCase{"input_turbojpeg", "src/input", "#include <turbojpeg.h>", true},
                      LineCase{"stream_turbojpeg", "src/stream", "#include <turbojpeg.h>", false},
                      LineCase{"stream_channel", "src/stream", "#include \"host/channel.h\"", false},
                      LineCase{"stream_host_app", "src/stream", "#include \"host/app.h\"", true},
                      LineCase{"stream_host_reference", "src/stream", "#include \"host/channel_reference.h\"", true},
                      LineCase{"macro", "src/capture", "#include KESTOVA_HEADER", true},
                      LineCase{"macro_call", "src/stream", "#  include HEADER_OF(capture)", true},
                      LineCase{"stream_platform", "src/stream", "#include \"platform/platform.h\"", true},
                      LineCase{"stream_qt_host", "src/stream", "#include \"host/qt/frame_channel.h\"", true},
                      LineCase{"app_fake", "src/app", "#include \"platform/fake/fake_services.h\"", true},
                      LineCase{"app_windows", "src/app", "#include <windows.h>", true},
                      LineCase{"fake_x11", "src/platform/fake", "#include \"platform/x11/x11_input.h\"", true},
                      LineCase{"x11_xlib", "src/platform/x11", "#include <X11/Xlib.h>", false},
                      LineCase{"x11_win32", "src/platform/x11", "#include \"platform/win32/win32_error.h\"", true},
                      LineCase{"qt_host_qt", "src/host/qt", "#include <QWebEngineView>", false},
                      LineCase{"host_qt", "src/host", "#include <QObject>", true},
                      LineCase{"memory_host_qt", "src/host/memory", "#include \"host/qt/qt_app.h\"", true},
                      LineCase{"util_capture", "src/util", "#include \"capture/frame_buffer.h\"", true},
                      LineCase{"same_folder", "src/stream", "#include \"region.h\"", false},
                      LineCase{"commented_out", "src/capture", "// #include \"host/app.h\"", false}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace kestova
