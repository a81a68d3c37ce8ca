#pragma once
// The one writer of lines on the standard error stream, and the guard that
// every thread entry and every boundary the framework calls back into runs its
// body in: nothing thrown crosses it, what escapes is written as one line.
#include <exception>
#include <string>
#include <string_view>

namespace kestova {

// Writes the text and a line break in one call, so that lines of several
// threads never interleave. Never throws.
void write_error_line(std::string_view text) noexcept;

// What a caught exception says: its what() text, or that it was no
// std::exception.
std::string describe_exception(std::exception_ptr failure);

// Runs `body`; answers false, after writing the one line "WHERE: TEXT", when
// it threw anything at all.
template <class Body>
bool guarded(std::string_view where, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (...) {
    try {
      std::string line(where);
      line += ": ";
      line += describe_exception(std::current_exception());
      write_error_line(line);
    } catch (...) {
      write_error_line(where);  // no memory left for the text
    }
    return false;
  }
}

}  // namespace kestova
