// WorkerPool: a few threads that an algorithm keeps for the length of one
// call, to split its loops over nodes. The caller's thread is worker 0 and
// the only one that looks at the interrupt watch (runtime/interrupt.h is per
// thread); the others learn of a stop from what the caller shares with them.
//
// The algorithms that use it keep their results bit-identical to a run on
// one thread: each worker writes only its own part of an output, and sums
// that cross parts are added in the order the one-thread loop adds them.
//
// The number of threads is that of the processors this process may run on,
// at most kMaxWorkers, and 1 for a small input (run() then calls the job
// alone, on the caller's thread, starting no thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vyn::algorithms {

class WorkerPool {
 public:
  static constexpr unsigned kMaxWorkers = 8;

  // `work`: a rough count of the steps the call will take; below a
  // threshold no thread is worth starting.
  explicit WorkerPool(std::uint64_t work);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned size() const { return size_; }

  // Calls job(worker, size()) on every worker (the caller as worker 0) and
  // returns when all have returned. `job` must not throw.
  void run(const std::function<void(unsigned worker, unsigned workers)>& job);

 private:
  void serve(unsigned worker);

  unsigned size_ = 1;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(unsigned, unsigned)>* job_ = nullptr;
  std::uint64_t generation_ = 0;
  unsigned running_ = 0;
  bool closing_ = false;
};

// A barrier for the workers of one WorkerPool::run, for a job that goes
// through many rounds (PageRank's passes) without handing back to the pool:
// arrive_and_wait() returns once all `count` workers have called it. A
// waiter spins a little (a round's parts seldom finish far apart) and then
// sleeps on the futex. Everything a worker wrote before arriving is seen by
// every worker after the barrier.
class RoundBarrier {
 public:
  explicit RoundBarrier(unsigned count) : count_(count) {}
  RoundBarrier(const RoundBarrier&) = delete;
  RoundBarrier& operator=(const RoundBarrier&) = delete;

  void arrive_and_wait();

 private:
  const unsigned count_;
  std::atomic<unsigned> arrived_{0};
  std::atomic<std::uint32_t> round_{0};
};

}  // namespace vyn::algorithms
