// Parallel steps, on the threads that the core lends.
#pragma once

#include "qel/core/threading_table.h"
#include "support/range.h"

namespace qel::dnn {

/// One thread of a parallel step; by default, the calling thread alone.
struct worker {
  index id = 0, count = 1;

  /// This thread's part of the items, which begins at a multiple of `granule`.
  range share(index items, index granule = 1) const {
    return balanced_block_share(items, granule, count, id);
  }
};

/// Cuts a share of the cells of rows of `length` at the rows' ends: `visit(row, its cells)`.
template <class Visit>
void for_each_run(range share, index length, Visit visit) {
  for (index row = share.begin / length; !share.empty() && row * length < share.end; ++row)
    visit(row, range{std::max<index>(share.begin - row * length, 0),
                     std::min(share.end - row * length, length)});
}

template <class T>
const dnn_threading_table& threading() {
  return *(is_single<T> ? qel_dnn_getTtl_F32() : qel_dnn_getTtl_F64());
}

/// Calls `body(worker)` on every thread.
template <class T, class Body>
void in_parallel(Body body) {
  const auto call = [](std::int32_t id, std::int32_t count, void* frame) {
    (*static_cast<Body*>(frame))(worker{id, count});
  };
  threading<T>().run(call, &body);
}

/// Calls `body(thread)` for each of the `planned` threads of a split made for that many, on the
/// threads that the core grants now, which may be fewer (a dynamic team, a thread limit, the child
/// of a fork): each takes the planned threads of its number modulo the team's size, the highest
/// first. The result is that of the plan on any team. A planned thread may wait for the partial
/// sums of higher-numbered ones, which have then run or run elsewhere; it must not wait for lower
/// ones, nor meet the others at a barrier.
template <class T, class Body>
void for_each_planned_thread(index planned, Body body) {
  in_parallel<T>([&](worker self) {
    if (self.id >= planned) return;
    const index last = self.id + (planned - 1 - self.id) / self.count * self.count;
    for (index thread = last; thread >= self.id; thread -= self.count) body(thread);
  });
}

/// Calls `body(item)` for 0 <= item < items, each thread in order over its share.
template <class T, class Body>
void parallel_for(index items, Body body) {
  in_parallel<T>([&](worker self) {
    const range mine = self.share(items);
    for (index item = mine.begin; item < mine.end; ++item) body(item);
  });
}

}  // namespace qel::dnn
