// The core's locks across a fork.
#pragma once

#include <atomic>
#include <mutex>

namespace qel::core {

/// A mutex that fork() never copies as held by a thread that the child lacks: the thread that
/// forks takes it in the core's prepare handler and gives it back in its parent and child handlers.
/// In between, that thread may lock it again, so that it can still call the core from the atfork
/// handlers that run inside the core's: those registered before the core was loaded, whose
/// prepare handlers run after the core's and whose parent and child handlers run before. What the
/// mutex guards is then the forking thread's alone and whole, since it waited for every other
/// thread to leave, and the others keep waiting until the fork is over.
class fork_safe_mutex {
 public:
  void lock() {
    if (!held_for_fork()) mutex_.lock();
  }
  void unlock() {
    if (!held_for_fork()) mutex_.unlock();
  }

  /// From the prepare handler.
  void hold_for_fork() {
    mutex_.lock();
    holder_.store(&thread_mark, std::memory_order_relaxed);
  }
  /// From the parent and child handlers. The child's one thread is a copy of the forking one, with
  /// its thread-local storage at the same address.
  void release_after_fork() {
    holder_.store(nullptr, std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  // The holder stores the address of its own mark here and clears it before it unlocks, so that no
  // other thread ever reads its own.
  bool held_for_fork() const { return holder_.load(std::memory_order_relaxed) == &thread_mark; }

  static inline thread_local const char thread_mark = 0;  // Told apart by its address.

  std::mutex mutex_;
  std::atomic<const char*> holder_ = nullptr;
};

}  // namespace qel::core
