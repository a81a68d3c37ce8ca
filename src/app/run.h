#pragma once
// Assembles the desktop application and hands it to the host: plugins,
// managed state, command handler, setup hook, context. Does not return once
// the event loop runs; start-up failures end the process with exit code 101.
namespace kestova {

[[noreturn]] void run();

}  // namespace kestova
