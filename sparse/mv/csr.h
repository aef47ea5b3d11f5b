// The product of a range of CSR rows with a vector.
#pragma once

#include "sparse/mv/operands.h"
#include "support/beta.h"
#include "support/row_dot.h"

namespace qel::sparse {

enum class entries { valued, pattern };

/// The sum of x over a pattern's columns.
template <sum_schedule Schedule, class T, class I>
QEL_INLINE T pattern_sum(const I* columns, index n, const T* x) {
  const auto add_vector = [&](index k, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const auto fetch = [&](int lane) QEL_LAMBDA -> const T& { return x[columns[k + lane]]; };
    return sum + assemble_first<T>(fetch, count);
  };
  return lane_sum<Schedule>(n, T{}, add_vector,
                            [&](index k, T sum) QEL_LAMBDA { return sum + x[columns[k]]; });
}

/// The entries are consumed in storage order: only the differences of the pointers matter.
template <entries Kind, sum_schedule Schedule, class T, class I>
void multiply_rows(range rows, const I* pointers, const I* columns, const T* values,
                   mv_operands<T> v) {
  const row_update<T> update(v.alpha, v.beta);
  real_t<T> dot = 0;
  for (index i = rows.begin; i < rows.end; ++i) {
    const index n = max(index{pointers[i + 1]} - pointers[i], index{0});
    if constexpr (Kind == entries::pattern) {
      update(v.y[i], pattern_sum<Schedule>(columns, n, v.x));
    } else {
      prefetch_beyond(values, columns);
      update(v.y[i], row_dot<dot_order{Schedule}>(sparse_row<T, I>{values, columns, n}, v.x));
      values += n;
    }
    columns += n;
    if (v.dot) dot += v.dot_term(i);
  }
  if (v.dot) *v.dot = dot;
}

template <entries Kind, class T, class I>
void csr_product(range rows, const I* pointers, const I* columns, const T* values,
                 mv_operands<T> v) {
  constexpr bool narrow = sizeof(I) == 4;
  if constexpr (narrow && !is_complex<T>) {
    // Up to this mean length, rows are not worth vectors.
    constexpr index short_row = is_single<T> && Kind == entries::valued ? 8 : 4;
    if (rows.empty() || index{pointers[rows.end]} - pointers[rows.begin] <= short_row * rows.size())
      return multiply_rows<Kind, one_by_one>(rows, pointers, columns, values, v);
  }
  constexpr sum_schedule schedule =
      by_type<T>(scalar_tail, scalar_tail,
                 narrow ? sum_schedule{2, 2, sum_rest::into_first} : masked_tail, scalar_tail);
  multiply_rows<Kind, schedule>(rows, pointers, columns, values, v);
}

}  // namespace qel::sparse
