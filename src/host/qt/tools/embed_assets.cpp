// Build step: packs every file of the pages' build output with Brotli and
// writes a C++ source whose embedded_assets() answers the table by path.
// Usage: embed_assets DIST_DIR OUT_CPP
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

static std::string mime_of(const fs::path& p) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".json", "application/json"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
  };
  auto it = types.find(p.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets DIST_DIR OUT_CPP\n";
    return 2;
  }
  const fs::path dist = argv[1];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::ofstream out(argv[2], std::ios::binary);
  out << "// Generated from the pages' build output; do not edit.\n"
         "#include <map>\n#include <string>\n#include \"host/context.h\"\n\n"
         "namespace kestova::web {\n\nstd::map<std::string, host::Asset> embedded_assets() {\n"
         "  std::map<std::string, host::Asset> table;\n";
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(raw.size()) + 16);
    std::size_t packed_size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(), raw.data(),
                               &packed_size, packed.data())) {
      std::cerr << "cannot compress " << file << "\n";
      return 1;
    }
    const std::string path = "/" + fs::relative(file, dist).generic_string();
    out << "  {\n    static const unsigned char bytes[] = {";
    for (std::size_t i = 0; i < packed_size; ++i) {
      if (i % 24 == 0) out << "\n      ";
      out << static_cast<unsigned>(packed[i]) << ",";
    }
    out << "\n    };\n    table[\"" << path << "\"] = host::Asset{\"" << mime_of(file)
        << "\", std::vector<std::uint8_t>(bytes, bytes + sizeof bytes)};\n  }\n";
  }
  out << "  return table;\n}\n\n}  // namespace kestova::web\n";
  return out ? 0 : 1;
}
