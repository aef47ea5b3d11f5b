#include "core/threads/team.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

#ifndef _WIN32
#include <pthread.h>
#endif

#include "core/control.h"

namespace qel::core {
namespace {

// GNU OpenMP's team does not survive fork(): in the child, a region waits forever for threads that
// the fork did not copy. So the child of a fork runs each team as its lone member, outside
// OpenMP. That changes no result, since what a team computes does not depend on its size; and
// team_size answers as before, so that what is planned in the child is planned as in the parent.
std::atomic<bool> forked{false};

#ifndef _WIN32
[[maybe_unused]] const bool fork_noted =
    pthread_atfork(nullptr, nullptr, [] { forked.store(true, std::memory_order_relaxed); }) == 0;
#endif

}  // namespace

bool in_forked_child() { return forked.load(std::memory_order_relaxed); }

int team_size() {
  // A region inside another, or one past the levels of active regions allowed, runs alone.
  if (omp_in_parallel() || omp_get_active_level() >= omp_get_max_active_levels()) return 1;
  const int wanted = settings.threads > 0 ? settings.threads : omp_get_max_threads();
  // Dynamic teams may still grant fewer, and the thread limit counts the threads that other
  // regions of the program hold: a team must not count on getting all of this.
  return std::clamp(wanted, 1, omp_get_thread_limit());
}

void run_team(int wanted, void (*body)(int, int, void*), void* frame) {
  const bool nested = omp_in_parallel();
  // A lone member needs a region only to keep its barriers away from an enclosing team.
  if ((wanted <= 1 && !nested) || in_forked_child()) return body(0, 1, frame);
#pragma omp parallel num_threads(nested ? 1 : wanted)
  body(omp_get_thread_num(), omp_get_num_threads(), frame);
}

void team_barrier() {
  if (in_forked_child()) return;
#pragma omp barrier
}

}  // namespace qel::core
