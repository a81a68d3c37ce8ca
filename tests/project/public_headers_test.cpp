// Each library's public include root holds only the headers other code
// needs: a header listed public (before PRIVATE in kestova_public_headers)
// is included from outside its folder, or by another public header of the
// same library; a header listed PRIVATE is included by no public header of
// it (a header only the library's own sources use stays off the root that
// its users see).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kestova {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = KESTOVA_SOURCE_DIR;

// A project include: #include "folder/name.h".
const std::regex kQuotedInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct HeaderList {
  std::string target;
  fs::path folder;     // the CMakeLists folder, from the root
  std::string prefix;  // how includes spell the folder: "host/qt"
  std::vector<std::string> public_headers;
  std::vector<std::string> private_headers;
};

// Every kestova_public_headers(...) call of the tree's CMakeLists.txt files.
std::vector<HeaderList> header_lists() {
  static const std::regex call(R"(kestova_public_headers\(([^)]*)\))");
  std::vector<HeaderList> out;
  for (const char* top : {"src", "config"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
      if (entry.path().filename() != "CMakeLists.txt") continue;
      const std::string text = read(entry.path());
      for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
        std::istringstream words((*m)[1].str());
        HeaderList list;
        list.folder = entry.path().parent_path().lexically_relative(kRoot);
        words >> list.target >> list.prefix;
        bool is_private = false;
        for (std::string w; words >> w;) {
          if (w == "PRIVATE") {
            is_private = true;
          } else {
            (is_private ? list.private_headers : list.public_headers).push_back(w);
          }
        }
        out.push_back(std::move(list));
      }
    }
  }
  return out;
}

// Who includes what: the "..." name → the folders (from the root) of the
// files that include it.
const std::map<std::string, std::set<std::string>>& includers() {
  static const auto table = [] {
    std::map<std::string, std::set<std::string>> out;
    for (const char* top : {"src", "config", "tests", "tools", "bench", "fuzz"}) {
      for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".in")) continue;
        if (entry.path().string().find("node_modules") != std::string::npos) continue;
        std::istringstream in(read(entry.path()));
        const std::string folder = entry.path().parent_path().lexically_relative(kRoot).generic_string();
        for (std::string line; std::getline(in, line);) {
          std::smatch m;
          if (std::regex_search(line, m, kQuotedInclude)) out[m[1].str()].insert(folder);
        }
      }
    }
    return out;
  }();
  return table;
}

std::set<std::string> includes_of(const fs::path& file) {
  std::set<std::string> out;
  std::istringstream in(read(file));
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, kQuotedInclude)) out.insert(m[1].str());
  }
  return out;
}

TEST(PublicHeaders, TheTreeListsHeaders) { EXPECT_GT(header_lists().size(), 10u); }

TEST(PublicHeaders, EachPublicHeaderHasAUserOutsideItsFolder) {
  for (const auto& list : header_lists()) {
    // What the public headers include of their own library.
    std::set<std::string> by_public;
    for (const auto& h : list.public_headers) {
      for (const auto& inc : includes_of(kRoot / list.folder / h)) by_public.insert(inc);
    }
    for (const auto& h : list.public_headers) {
      const std::string name = list.prefix + "/" + h;
      bool outside = by_public.contains(name);
      if (auto it = includers().find(name); it != includers().end()) {
        for (const auto& folder : it->second) outside = outside || folder != list.folder.generic_string();
      }
      EXPECT_TRUE(outside) << list.target << ": " << name
                           << " is included only by its own folder's sources: list it after PRIVATE";
    }
    for (const auto& h : list.private_headers) {
      EXPECT_FALSE(by_public.contains(list.prefix + "/" + h))
          << list.target << ": a public header includes the private " << list.prefix << "/" << h;
    }
  }
}

}  // namespace
}  // namespace kestova
