#include "vyn/result/shared.h"

#include <vector>

namespace vyn::shared_detail {

namespace {
struct Pending {
  void* p;
  void (*del)(void*);
};
// The queue of the deletion running on this thread; null when none runs.
// Initial-exec, as runtime/per_thread.h tells.
[[gnu::tls_model("initial-exec")]] thread_local std::vector<Pending>* t_pending = nullptr;
}  // namespace

void deferred_delete(void* p, void (*del)(void*)) noexcept {
  if (t_pending != nullptr) {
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
  del(p);
  while (!pending.empty()) {
    Pending next = pending.back();
    pending.pop_back();
    next.del(next.p);
  }
  t_pending = nullptr;
}

}  // namespace vyn::shared_detail
