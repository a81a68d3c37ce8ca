#pragma once
// A few helper threads for one stream thread. The pieces of one pass that do
// not depend on each other (the strips of a large region, the regions of a
// frame, a key frame's tile hashes) run on the stream thread and on the
// helpers at once, each with its own JPEG encoder state. The callers keep one
// result slot per piece and read them in piece order, so the output is the
// same as when the stream thread does everything itself.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "stream/jpeg_encoder.h"

namespace kestova {

// Helpers a stream thread uses by default: one fewer than the processors,
// at most three, so the capture thread, the web engine and the user's own
// programs keep cores of their own.
unsigned default_encode_helpers();

// A reference to a callable `void(std::size_t index, JpegScratch&)` that
// outlives the run; unlike std::function it never allocates.
class EncodeTask {
 public:
  template <typename F>
  explicit EncodeTask(F& f)
      : object_(&f), call_([](void* o, std::size_t i, JpegScratch& s) { (*static_cast<F*>(o))(i, s); }) {}
  void operator()(std::size_t i, JpegScratch& s) const { call_(object_, i, s); }

 private:
  void* object_;
  void (*call_)(void*, std::size_t, JpegScratch&);
};

class EncodeWorkers {
 public:
  using Task = EncodeTask;

  // Up to `helpers` threads besides the calling one, started at the first
  // run() that has more than one piece, through `system`. A thread the system
  // refuses to start leaves fewer helpers; with none, run() does everything
  // itself.
  EncodeWorkers(platform::System& system, unsigned helpers);
  ~EncodeWorkers();
  EncodeWorkers(const EncodeWorkers&) = delete;
  EncodeWorkers& operator=(const EncodeWorkers&) = delete;

  // Calls task(i, scratch) once for every i in [0, count), taking the indices
  // in increasing order, on the calling thread (with `own`) and on the
  // helpers (with theirs). Returns when every call has returned; the first
  // exception a call threw is thrown again here.
  void run(std::size_t count, const Task& task, JpegScratch& own);

 private:
  void start();
  void share(std::size_t count, const Task& task, JpegScratch& own);
  void helper_main(JpegScratch& scratch);
  void drain(const Task& task, std::size_t count, JpegScratch& scratch);

  platform::System& system_;
  unsigned wanted_;
  bool started_ = false;
  std::vector<std::unique_ptr<JpegScratch>> scratch_;
  std::vector<std::thread> threads_;

  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  const Task* task_ = nullptr;  // the current round's, under lock_
  std::size_t count_ = 0;
  std::uint64_t round_ = 0;
  unsigned busy_ = 0;  // helpers still in the current round
  bool stop_ = false;
  std::exception_ptr failure_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace kestova
