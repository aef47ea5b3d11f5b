// The order in which a blocked product packs and multiplies, whatever its elements are.
#pragma once

#include "blas/gemm/buffers.h"

namespace qel::blas {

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
      // Each micro-panel of A is used as soon as it is packed, while it is in the cache.
      for_each_span(rows.size(), map.mr, [&](range part) {
        const range panel_rows{rows.begin + part.begin, rows.begin + part.end};
        const range place = a_is_reused ? part : range{0, part.size()};
        steps.pack_a(panel_rows, depth, place);
        steps.multiply(panel_rows, depth, columns, place);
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
