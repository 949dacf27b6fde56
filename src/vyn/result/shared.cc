#include "vyn/result/shared.h"

#include <vector>

namespace vyn::shared_detail {

namespace {
struct Pending {
  void* p;
  void (*del)(void*);
};
thread_local bool t_draining = false;
thread_local std::vector<Pending>* t_pending = nullptr;
}  // namespace

void prepare_thread() noexcept {
  // Taking the addresses makes the C library allocate this thread's block.
  bool* volatile draining = &t_draining;
  std::vector<Pending>** volatile pending = &t_pending;
  (void)draining;
  (void)pending;
}

void deferred_delete(void* p, void (*del)(void*)) noexcept {
  if (t_draining) {
    // A payload is being destroyed further up this thread's stack: queue.
    try {
      t_pending->push_back(Pending{p, del});
      return;
    } catch (...) {
      // Out of memory for the queue: fall back to deleting in place.
      del(p);
      return;
    }
  }
  std::vector<Pending> pending;
  t_pending = &pending;
  t_draining = true;
  del(p);
  while (!pending.empty()) {
    Pending next = pending.back();
    pending.pop_back();
    next.del(next.p);
  }
  t_draining = false;
  t_pending = nullptr;
}

}  // namespace vyn::shared_detail
