// Process entry of the agent: the X11 services, then everything happens in run().
#include <cstdio>
#include <cstdlib>

#include "app/run.h"
#include "platform/x11/x11_services.h"

int main() {
  auto services = kestova::platform::x11::make_x11_services();
  if (!services) {
    std::fprintf(stderr, "cannot open the X display: %s\n", services.error().c_str());
    return 101;
  }
  kestova::platform::install(std::move(services.value()));
  kestova::run();
}
