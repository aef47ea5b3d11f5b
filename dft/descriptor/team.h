// Parallel runs through a descriptor's `env`: the barrier, and the rules that share out the work.
#pragma once

#include <atomic>

#include "qel/dft/env.h"
#include "simd/simd.h"
#include "support/range.h"

namespace qel::dft {

/// Returns when all `members` have arrived, with their earlier writes visible. It spins.
inline void team_barrier(dft_team& team, index member, index members) {
  if (members == 1) return;
  const std::atomic_ref arrivals(team.arrival_count), released(team.release_mark);
  const std::uint64_t target = released.load(std::memory_order_relaxed) + members - 1;
  if (member == 0) {
    while (arrivals.load(std::memory_order_acquire) < target) simd::pause();
    released.store(target, std::memory_order_release);
  } else {
    arrivals.fetch_add(1, std::memory_order_release);
    while (released.load(std::memory_order_acquire) < target) simd::pause();
  }
}

/// One of the threads of a run.
struct member {
  index rank = 0, count = 1;
  dft_team* team = nullptr;  ///< In team runs only.

  void barrier() const {
    if (count > 1) team_barrier(*team, rank, count);
  }

  /// Equal numbers of whole groups, so that the last members may get nothing.
  constexpr range grouped_slice(index items, index group) const {
    const index size = ceil_div(ceil_div(items, group), count) * group;
    return {std::min(rank * size, items), std::min((rank + 1) * size, items)};
  }

  constexpr range chunk(index items) const { return grouped_slice(items, 1); }

  /// Numbers of whole blocks that differ by one at most.
  constexpr range balanced_blocks(index items, index block) const {
    return balanced_block_share(items, block, count, rank);
  }
};

/// Runs `body(member) -> dft_status` through `parallel_run_a` or `parallel_run_b`.
template <class Body>
dft_status run(dft_task_run* service, index tasks, Body body) {
  const auto worker = [](index rank, index count, void* context) -> dft_status {
    return (*static_cast<Body*>(context))(member{rank, count});
  };
  return service(tasks, worker, &body);
}

/// The same through `parallel_run_c` or `parallel_run_d`, whose members can meet at the barrier.
/// There may be fewer of them than `threads`.
template <class Body>
dft_status run(dft_team_run* service, index threads, Body body) {
  const auto worker = [](dft_team* team, index rank, index count, void* context) -> dft_status {
    return (*static_cast<Body*>(context))(member{rank, count, team});
  };
  return service(threads, worker, &body);
}

}  // namespace qel::dft
