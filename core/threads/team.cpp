#include "core/threads/team.h"

#include <omp.h>

#include <algorithm>
#include <atomic>

#ifndef _WIN32
#include <pthread.h>
#include <unistd.h>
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
// The process that this thread is forking, from the core's prepare handler to its parent or child
// handler; 0 when it forks none. Meanwhile it holds the core's locks, and the atfork handlers that
// run inside the core's (those registered before the core was loaded) may call the core: their
// teams run on this thread alone, since other members would wait for those locks while it waits
// for them. In the child, those handlers run before the core's child handler: the process's id,
// which is no longer the one recorded, tells it is a child already. The order of the core's own
// handlers among themselves does not matter, since none of them runs a team.
thread_local pid_t forking_from = 0;

[[maybe_unused]] const bool fork_noted =
    pthread_atfork([] { forking_from = getpid(); }, [] { forking_from = 0; },
                   [] {
                     forked.store(true, std::memory_order_relaxed);
                     forking_from = 0;
                   }) == 0;
#endif

/// Whether this thread's teams run on it alone, outside OpenMP.
bool runs_alone() {
#ifndef _WIN32
  if (forking_from != 0) return true;
#endif
  return in_forked_child();
}

}  // namespace

bool in_forked_child() {
#ifndef _WIN32
  // Only the forking thread reads the process's id, and only during the fork.
  if (forking_from != 0 && getpid() != forking_from) return true;
#endif
  return forked.load(std::memory_order_relaxed);
}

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
  if ((wanted <= 1 && !nested) || runs_alone()) return body(0, 1, frame);
#pragma omp parallel num_threads(nested ? 1 : wanted)
  body(omp_get_thread_num(), omp_get_num_threads(), frame);
}

void team_barrier() {
  if (runs_alone()) return;
#pragma omp barrier
}

}  // namespace qel::core
