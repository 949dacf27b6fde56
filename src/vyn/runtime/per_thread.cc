#include "vyn/runtime/per_thread.h"

#include <pthread.h>

namespace vyn::runtime::detail {

namespace {

// At a thread's exit, destroys its blocks, the last made first.
void destroy_all(void* head) noexcept {
  for (auto* block = static_cast<ThreadBlock*>(head); block != nullptr;) {
    ThreadBlock* next = block->next;
    block->destroy(block);
    block = next;
  }
}

struct Key {
  pthread_key_t key{};
  bool made = pthread_key_create(&key, &destroy_all) == 0;
};

}  // namespace

bool adopt(ThreadBlock* block) noexcept {
  static const Key key;  // made on first use, never deleted
  if (!key.made) return false;
  block->next = static_cast<ThreadBlock*>(pthread_getspecific(key.key));
  if (pthread_setspecific(key.key, block) == 0) return true;
  block->next = nullptr;
  return false;
}

}  // namespace vyn::runtime::detail
