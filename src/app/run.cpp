#include "app/run.h"

#include <cstdlib>

namespace kestova {

// Placeholder until start-up lands.
void run() { std::exit(101); }

}  // namespace kestova
