// The services that the Fourier transforms reach through their descriptors.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/dft/run.h"
#include "qel/core/dft.h"
#include "support/range.h"

namespace qel::core {
namespace {

// A count below 1 still runs one task, and the worker is told the adjusted number. No more members
// run than there are tasks.
dft_status run_tasks(int64_t count, dft_worker* worker, void* context) {
  const int64_t tasks = std::max<int64_t>(count, 1);
  return run_members(std::min<int64_t>(tasks, team_size()), [=](int member, int members) {
    const range share = balanced_share(tasks, members, member);
    // A member goes on with its share after a failure, and reports the first status that was not
    // ok.
    dft_status status = dft_ok;
    for (int64_t task = share.begin; task < share.end; ++task)
      if (const dft_status answer = worker(task, tasks, context); !status) status = answer;
    return status;
  });
}

// The team lies on this stack frame, so `run_members` must not return before every member has
// finished.
dft_status run_one_team(int64_t threads, dft_team_worker* worker, void* context) {
  alignas(64) dft_team team{};
  return run_members(
      threads, [&](int member, int members) { return worker(&team, member, members, context); });
}

/// Teams form only when each bundle can have two threads or more.
dft_status run_bundles(int64_t threads, int64_t bundles, dft_bundle_worker* worker, void* context) {
  // For 2 bundles, 4 threads are enough but 3 are not; then all threads work as a single bundle.
  const auto forms_teams = [=](int64_t members) { return bundles >= 2 && members >= 2 * bundles; };
  std::vector<dft_team> teams(forms_teams(threads) ? bundles : 1);
  return run_members(threads, [&](int member, int members) -> dft_status {
    // Asked again with the members that really run, in case they are fewer than requested.
    if (!forms_teams(members)) return worker(&teams[0], 1, 0, members, member, context);
    // With 7 members and 3 bundles the size is 2, and member 6 would fall into bundle 3, which
    // doesn't exist, so it stays idle.
    const int64_t size = members / bundles, bundle = member / size;
    if (bundle >= bundles) return dft_ok;
    return worker(&teams[bundle], bundles, bundle, size, member % size, context);
  });
}

}  // namespace
}  // namespace qel::core

void qel_dft_fill_env(dft_env* env) {
  using namespace qel::core;
  // Only the first call writes, also when several threads create descriptors at once. Later calls
  // leave their argument as it is.
  static std::once_flag once;
  std::call_once(once, [env] {
    env->estimate_enabled = [] { return 1; };
    env->default_threads = env->small_thread_count = team_size;
    env->batch_count = [] { return 1; };
    env->parallel_run_a = env->parallel_run_b = run_tasks;
    env->parallel_run_c = env->parallel_run_d = run_one_team;
    env->parallel_run_bundles = run_bundles;
    env->single_thread_query = [] { return 0; };
  });
}

void qel_serv_libm_sincos(double angle, double* sine, double* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}

void qel_serv_libm_sincosf(float angle, float* sine, float* cosine) {
  *sine = std::sin(angle);
  *cosine = std::cos(angle);
}
