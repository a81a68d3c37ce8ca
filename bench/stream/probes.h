#pragma once
// The benchmarks' side of the encoder's measurement points: every TurboJPEG
// call of a pass, on whichever thread makes it, is timed where it happens
// (thread CPU time and wall time), and the calls whose JPEG was thrown away
// for a re-cut are counted apart.
#include <cstdint>

namespace kestova::bench {

struct ProbeTotals {
  double jpeg_cpu_ns = 0;  // every TurboJPEG call, summed over threads
  double jpeg_wall_ns = 0;
  double discarded_cpu_ns = 0;  // calls whose JPEG was re-cut and encoded again
  std::uint64_t calls = 0;
  std::uint64_t discarded_calls = 0;
  std::uint64_t pixels = 0;            // pixels handed to TurboJPEG
  std::uint64_t discarded_pixels = 0;  // of those, in JPEGs thrown away
  double hashes_done_cpu_ns = -1;      // calling thread's CPU clock at the end of hashing
  double hashes_done_wall_ns = -1;     // the wall clock then
};

// Which clocks the probes read. A thread CPU clock reading is a system call
// (about 2 us on a virtual machine), so for windows of tens of microseconds
// the probes read only the wall clock (a few tens of nanoseconds), and
// jpeg_cpu_ns then holds wall time.
enum class ProbeClocks { CpuAndWall, WallOnly };
void set_probe_clocks(ProbeClocks clocks);

// Clears the totals; the next pass's probes add to them.
void reset_probes();
ProbeTotals probe_totals();

double thread_cpu_ns();
double process_cpu_ns();
double wall_ns();

}  // namespace kestova::bench
