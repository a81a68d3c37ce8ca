#include "stream/encode_workers.h"

#include <algorithm>
#include <utility>

namespace kestova {

unsigned default_encode_helpers() {
  constexpr unsigned kMaxHelpers = 3;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 1 ? 0 : std::min(processors - 1, kMaxHelpers);
}

EncodeWorkers::EncodeWorkers(platform::System& system, unsigned helpers) : system_(system), wanted_(helpers) {}

EncodeWorkers::~EncodeWorkers() {
  {
    std::lock_guard lock(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void EncodeWorkers::start() {
  started_ = true;
  for (unsigned i = 0; i < wanted_; ++i) {
    auto scratch = std::make_unique<JpegScratch>();
    Result<std::thread> thread = platform::spawn_joinable(system_, [this, s = scratch.get()] { helper_main(*s); });
    if (!thread) break;  // fewer helpers; the pass still runs
    threads_.push_back(std::move(thread.value()));
    scratch_.push_back(std::move(scratch));
  }
}

void EncodeWorkers::drain(const Task& task, std::size_t count, JpegScratch& scratch) {
  try {
    for (std::size_t i; (i = next_.fetch_add(1, std::memory_order_relaxed)) < count;) {
      task(i, scratch);
    }
  } catch (...) {
    // The other pieces still finish; run() throws this on the stream thread.
    std::lock_guard lock(lock_);
    if (!failure_) failure_ = std::current_exception();
  }
}

void EncodeWorkers::helper_main(JpegScratch& scratch) {
  std::uint64_t seen = 0;
  std::unique_lock lock(lock_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    const Task* task = task_;
    const std::size_t count = count_;
    lock.unlock();
    drain(*task, count, scratch);
    lock.lock();
    if (--busy_ == 0) idle_.notify_one();
  }
}

void EncodeWorkers::run(std::size_t count, const Task& task, JpegScratch& own) {
  if (count > 1 && !started_) start();
  if (count <= 1 || threads_.empty()) {
    for (std::size_t i = 0; i < count; ++i) task(i, own);
    return;
  }
  share(count, task, own);
}

void EncodeWorkers::share(std::size_t count, const Task& task, JpegScratch& own) {
  {
    std::lock_guard lock(lock_);
    task_ = &task;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    busy_ = static_cast<unsigned>(threads_.size());
    failure_ = nullptr;
    ++round_;
  }
  wake_.notify_all();
  drain(task, count, own);
  std::exception_ptr failure;
  {
    std::unique_lock lock(lock_);
    idle_.wait(lock, [&] { return busy_ == 0; });
    task_ = nullptr;
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kestova
