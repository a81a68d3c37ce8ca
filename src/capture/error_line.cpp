#include "capture/error_line.h"

#include <cstdio>

namespace kestova {

void write_error_line(const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kestova
