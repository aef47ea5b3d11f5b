// Products with a general matrix and column-major operands: one dot product for each element of C.
// The rows are taken in blocks, and each block meets all columns of the slice before the next. The
// height of a block changes the memory traffic, and no result.
#pragma once

#include "spblas/csr_mm/product.h"

namespace qel::spblas {

/// The two weights of the traffic estimate.
struct traffic_weights {
  double first, second;
};

template <class T>
constexpr traffic_weights weights_of(operation op) {
  constexpr traffic_weights light{8, 12}, medium{20, 12}, heavy{36, 20};
  return by_type<T>(light, medium, conjugates(op) ? heavy : medium, heavy);
}

/// All m rows if the whole problem stays in the cache; single rows if A outweighs the slice; and
/// otherwise what takes a quarter of the cache. `entries` is an estimate, and may be anything.
inline index block_height(traffic_weights w, index m, index n, index width, index entries) {
  constexpr double cache_bytes = 17e6;
  const double row_length = float(entries) / float(m);
  if (m * fma(w.first, row_length, w.second * n) < cache_bytes) return m;
  if (float(w.first * m * width) / float(std::trunc(row_length * (w.second * m))) < 0.5f) return 1;
  const double rows = 0.25 * (cache_bytes / fma(w.second, row_length, w.first * n));
  return index(min(max(rows, 1.0), double(m)));
}

template <class T>
consteval dot_order column_order(member m) {
  return x_led_order(std::is_same_v<T, float> ? masked_rest : scalar_rest, conjugates(m.op));
}

template <dot_order Order, class T, class I>
[[gnu::noinline]] void multiply_by_columns(member kind, const mm_arguments<T, I>& args) {
  const index m = *args.m;
  if (m < 1 || args.slice().empty()) return;
  const auto p = args.operands(kind, {0, m}, args.slice());
  const row_update<T, scalar_lead<T>> update(p.alpha, *args.beta);
  const index height =
      block_height(weights_of<T>(kind.op), m, *args.n, p.c.width, index{args.ends[m - 1]} - 1);

  for (index begin = 0, end = 0; begin < m; begin = end) {
    end = begin + 2 * height <= m ? begin + height : m;  // The last block takes what is left over.
    for (index j = 0; j < p.c.width; ++j) {
      const T* b = p.b.column(j).data;
      T* c = &p.c(kind.base, j);
      for (index i = begin; i < end; ++i) {
        const auto row = p.a.row(i);
        prefetch_beyond(row.values, row.columns);
        update(c[i], row_dot<Order>(row, b));
      }
    }
  }
}

}  // namespace qel::spblas
