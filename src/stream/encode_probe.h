#pragma once
// Measurement points inside the encoding of a frame, for the benchmarks: they
// time the JPEG encoder's own calls where the pass makes them, so the time
// outside the encoder is measured inside the same pass. In the product build
// they are empty inline functions and vanish; a build that defines
// KESTOVA_ENCODE_PROBES (the benchmarks' own copy of this library) calls the
// definitions that the benchmark supplies.
#include <cstddef>

#include "stream/region.h"

namespace kestova::encode_probe {

#if defined(KESTOVA_ENCODE_PROBES)
// Around one compression by the JPEG encoder, on the thread that makes it;
// `length` is 0 when the encoder failed.
void jpeg_start();
void jpeg_done(const Region& region, std::size_t length);
// The JPEG just made for `region` on this thread is thrown away because it
// was longer than a region may be: its strips are encoded again.
void jpeg_discarded(const Region& region);
// The tile hashes of the pass that the regions depend on are known.
void hashes_done();
#else
inline void jpeg_start() {}
inline void jpeg_done(const Region&, std::size_t) {}
inline void jpeg_discarded(const Region&) {}
inline void hashes_done() {}
#endif

}  // namespace kestova::encode_probe
