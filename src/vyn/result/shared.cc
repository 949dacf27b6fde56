#include "vyn/result/shared.h"

namespace vyn::shared_detail {

namespace {
// The queues with boxes waiting, and whether boxes are being freed further
// up this thread's stack. Initial-exec, as runtime/per_thread.h tells: a
// plain thread-local of a module loaded with dlopen may need an allocation.
[[gnu::tls_model("initial-exec")]] constinit thread_local DeepQueue* t_listed = nullptr;
[[gnu::tls_model("initial-exec")]] constinit thread_local bool t_freeing = false;
}  // namespace

void free_queued(DeepQueue& queue) noexcept {
  if (!queue.listed) {
    queue.listed = true;
    queue.next = t_listed;
    t_listed = &queue;
  }
  if (t_freeing) return;
  t_freeing = true;
  // Freeing a box drops the last references of the boxes it holds, which
  // queue up and are freed here in turn: the stack stays one box deep.
  while (t_listed != nullptr) {
    DeepQueue& top = *t_listed;
    if (top.first == nullptr) {
      t_listed = top.next;
      top.listed = false;
      continue;
    }
    top.free_first(top);
  }
  t_freeing = false;
}

}  // namespace vyn::shared_detail
