#include "vyn/algorithms/worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace vyn::algorithms {

namespace {

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Below this many steps the threads cost more than they save.
constexpr std::uint64_t kWorkPerThread = 200'000;

}  // namespace

WorkerPool::WorkerPool(std::uint64_t work) {
  const std::uint64_t wanted = std::min<std::uint64_t>({usable_processors(), kMaxWorkers, work / kWorkPerThread});
  const unsigned target = static_cast<unsigned>(std::max<std::uint64_t>(1, wanted));
  try {
    for (unsigned w = 1; w < target; ++w) threads_.emplace_back([this, w] { serve(w); });
  } catch (const std::system_error&) {
    // No more threads to be had: run with those started.
  }
  size_ = static_cast<unsigned>(threads_.size()) + 1;
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::run(const std::function<void(unsigned, unsigned)>& job) {
  if (threads_.empty()) {
    job(0, 1);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    job_ = &job;
    running_ = static_cast<unsigned>(threads_.size());
    ++generation_;
  }
  wake_.notify_all();
  job(0, size_);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  job_ = nullptr;
}

void WorkerPool::serve(unsigned worker) {
  std::uint64_t seen = 0;
  while (true) {
    const std::function<void(unsigned, unsigned)>* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return closing_ || generation_ != seen; });
      if (closing_) return;
      seen = generation_;
      job = job_;
    }
    (*job)(worker, size_);
    {
      const std::lock_guard lock(mutex_);
      --running_;
    }
    done_.notify_one();
  }
}

}  // namespace vyn::algorithms
