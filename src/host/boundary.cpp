/*
 * Turns an exception that escaped a guarded callback into text, and writes that text with its
 * location as one line on standard error, flushed at once.
 */
#include "host/boundary.h"

#include <cstdio>

namespace kestova::host {

std::string describe_exception(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is no std::exception";
  }
}

void write_boundary_line(std::string_view where, std::string_view text) {
  // The whole line is assembled first, so that a single fwrite carries it.
  std::string line(where);
  line += ": ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kestova::host
