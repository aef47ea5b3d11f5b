#ifndef _WIN32

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "qel/core.h"
#include "support/sanitizer.h"
#include "tests/support/check.h"
#include "tests/support/child_process.h"

namespace qel::test {
namespace {

/// Keeps the calling thread, and the threads that it starts, on its first CPU for its life: then a
/// thread is often preempted while it holds one of the core's locks.
class pinned_to_one_cpu {
 public:
  pinned_to_one_cpu() {
    if (pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~pinned_to_one_cpu() {
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
  }
  pinned_to_one_cpu(const pinned_to_one_cpu&) = delete;
  pinned_to_one_cpu& operator=(const pinned_to_one_cpu&) = delete;

 private:
  cpu_set_t saved_{};
  bool pinned_ = false;
};

/// What takes each of the core's locks: a small block, a large one (which the region pool keeps),
/// both allocators, and a report.
void use_the_core(bool report) {
  void* small = qel_serv_malloc(64, 64);
  void* large = qel_serv_allocate(std::size_t{256} << 10, 4096);
  if (report) qel_serv_check_ptr(nullptr, "FORKED");
  qel_serv_deallocate(large);
  qel_serv_free(small);
}

/// A child forked while other threads allocate and report through the core returns: it does not
/// inherit a lock that a thread of the parent held. Under AddressSanitizer, whose own allocator
/// keeps no lock across a fork, the child's blocks come from the kernel; its report, which takes
/// strings from malloc, is left out there.
TEST(Fork, AChildForkedWhileOtherThreadsAllocateReturns) {
  core::report_log reports;
  const pinned_to_one_cpu pinned;
  std::atomic<bool> stop = false;
  std::vector<std::thread> churn;
  for (int i = 0; i < 2; ++i)
    churn.emplace_back([&] {
      for (unsigned turn = 0; !stop.load(std::memory_order_relaxed); ++turn)
        use_the_core(turn % 64 == 0);
    });
  for (int child = 0; child < 100; ++child) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const testing::AssertionResult returned =
        exits_with_zero_in_child([] { return use_the_core(!QEL_ADDRESS_SANITIZER), 0; }, 5);
    reports.take();
    if (!returned) {
      ADD_FAILURE() << "child " << child << ": " << returned.message();
      break;
    }
  }
  stop = true;
  for (std::thread& thread : churn) thread.join();
}

}  // namespace
}  // namespace qel::test

#endif
