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

// Tells the core that this thread is spinning on a flag.
inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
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

void RoundBarrier::arrive_and_wait() {
  if (count_ <= 1) return;
  const std::uint32_t round = round_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
    // The last to arrive opens the next round; nobody arrives for it before
    // round_ moves, so the count can be reset first.
    arrived_.store(0, std::memory_order_relaxed);
    round_.fetch_add(1, std::memory_order_release);
    round_.notify_all();
    return;
  }
  constexpr int kSpins = 1000;  // some 10 to 20 microseconds
  for (int spin = 0; spin < kSpins; ++spin) {
    if (round_.load(std::memory_order_acquire) != round) return;
    spin_pause();
  }
  while (round_.load(std::memory_order_acquire) == round) round_.wait(round, std::memory_order_acquire);
}

}  // namespace vyn::algorithms
