#include "core/threads/team.h"

#include <omp.h>

#include "core/control.h"

namespace qel::core {

int team_size() {
  if (omp_in_parallel()) return 1;
  return settings.threads > 0 ? settings.threads : omp_get_max_threads();
}

void run_team(int wanted, void (*body)(int, int, void*), void* frame) {
  const bool nested = omp_in_parallel();
  // A lone member needs a region only to keep its barriers away from an enclosing team.
  if (wanted <= 1 && !nested) return body(0, 1, frame);
#pragma omp parallel num_threads(nested ? 1 : wanted)
  body(omp_get_thread_num(), omp_get_num_threads(), frame);
}

void team_barrier() {
#pragma omp barrier
}

}  // namespace qel::core
