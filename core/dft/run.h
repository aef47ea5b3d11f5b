// A parallel region whose members answer with a status.
#pragma once

#include <atomic>

#include "core/threads/team.h"
#include "qel/dft/env.h"

namespace qel::core {

/// Calls `body(member, members)` on up to `threads` threads; the first failure is the answer.
template <class Body>
dft_status run_members(int64_t threads, Body body) {
  if (threads <= 1) return body(0, 1);
  std::atomic<dft_status> first = dft_ok;
  run_team(int(threads), [&](int member, int members) {
    dft_status none = dft_ok;
    if (const dft_status failure = body(member, members))
      first.compare_exchange_strong(none, failure);
  });
  return first;
}

}  // namespace qel::core
