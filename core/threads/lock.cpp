/*
 * A spin lock on the caller's own word, 0 when free and 1 when held, whose waiters yield the
 * processor between reads.
 */
#include <atomic>
#include <thread>

#include "qel/core/services.h"

void qel_serv_lock(int32_t* word) {
  const std::atomic_ref<int32_t> held(*word);
  while (held.exchange(1, std::memory_order_acquire) != 0)
    while (held.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
}

void qel_serv_unlock(int32_t* word) {
  std::atomic_ref<int32_t>(*word).store(0, std::memory_order_release);
}

void qel_serv_thread_yield() { std::this_thread::yield(); }
