#pragma once
// The host's guard for code that the framework calls back into (the page
// bridge, the pull of channel bytes): nothing thrown may cross back into the
// framework's dispatch. What escapes is written as one line on standard error.
#include <exception>
#include <string>
#include <string_view>

namespace kestova::host {

// What a caught exception says: its what() text, or that it was no
// std::exception.
std::string describe_exception(std::exception_ptr failure);

// One line "WHERE: TEXT" on standard error, written whole.
void write_boundary_line(std::string_view where, std::string_view text);

// Runs `body`; answers false, after writing its one line, when it threw.
template <class Body>
bool guarded(std::string_view where, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    try {
      write_boundary_line(where, describe_exception(std::current_exception()));
    } catch (...) {
    }
    return false;
  }
}

}  // namespace kestova::host
