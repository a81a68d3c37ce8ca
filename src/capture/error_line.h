#pragma once
// One line on the standard error stream, written in one piece so that lines
// of several capture threads never interleave.
#include <string>

namespace kestova {
void write_error_line(const std::string& text);
}
