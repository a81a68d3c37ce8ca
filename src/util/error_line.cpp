#include "util/error_line.h"

#include <cstdio>

namespace kestova {

void write_error_line(std::string_view text) noexcept {
  // The standard error stream is unbuffered: one fwrite of the whole line is
  // one write to the descriptor, under the stream's lock.
  std::string line;
  try {
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
  } catch (...) {
    // No memory for the copy: two calls, the text then the line break.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::string describe_exception(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is no std::exception";
  }
}

}  // namespace kestova
