// The order in which a blocked product packs and multiplies, whatever its elements are.
#pragma once

#include "blas/gemm/buffers.h"

namespace qel::blas {

/// The rows of A that `steps` packs before it multiplies them by the first block of `columns`:
/// `steps.rows_at_once(columns)`, a multiple of `mr`, or else a micro-panel.
template <class Steps>
index rows_at_once(const Steps& steps, range columns, index mr) {
  if constexpr (requires { steps.rows_at_once(columns); })
    return steps.rows_at_once(columns);
  else
    return mr;
}

/// Walks an m x n x k product in the map's loop order. `steps` does the work:
///
///     steps.pack_b(depth, columns)                to the start of the B buffer
///     steps.pack_a(rows, depth, place)            to the indices `place` of the A buffer
///     steps.multiply(rows, depth, columns, place)
///
/// Every element of C meets its blocks of depth in rising order.
template <class Steps>
void walk_blocks(index m, index n, index k, block_sizes sizes, const gemm_kernel_map& map,
                 Steps&& steps) {
  const bool whole_a = map.loop_order == gemm_order_kmn_whole_a;
  const bool a_is_reused = n > sizes.nc;

  const auto along_b = [&](range rows, range depth) {
    const range block{0, rows.size()};
    if (whole_a) steps.pack_a(rows, depth, block);
    for_each_span(n, sizes.nc, [&](range columns) {
      steps.pack_b(depth, columns);
      if (whole_a || columns.begin > 0) return steps.multiply(rows, depth, columns, block);
      // Each micro-panel of A is used as soon as it is packed, while it is in the cache, or each
      // group of them that the steps multiply at once.
      for_each_span(rows.size(), rows_at_once(steps, columns, map.mr), [&](range group) {
        for_each_span(group.size(), map.mr, [&](range part) {
          const range in_block{group.begin + part.begin, group.begin + part.end};
          steps.pack_a({rows.begin + in_block.begin, rows.begin + in_block.end}, depth,
                       a_is_reused ? in_block : part);
        });
        steps.multiply({rows.begin + group.begin, rows.begin + group.end}, depth, columns,
                       a_is_reused ? group : range{0, group.size()});
      });
    });
  };

  if (whole_a || map.loop_order == gemm_order_kmn) {
    for_each_span(k, sizes.kc, [&](range depth) {
      for_each_span(m, sizes.mc, [&](range rows) { along_b(rows, depth); });
    });
  } else {
    for_each_span(m, sizes.mc, [&](range rows) {
      for_each_span(k, sizes.kc, [&](range depth) { along_b(rows, depth); });
    });
  }
}

}  // namespace qel::blas
