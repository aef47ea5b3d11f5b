// The CSR products that form each row's sum as one dot product: rows rising, each row's entries
// asked for ahead, its sum in the member's order, then y[i] := alpha sum + beta y[i]. The members
// differ in where a row's entries are, whether they have values, where alpha and beta lead, and
// what is done after each row; x is addressed by the stored column numbers (see `numbered_from`).
#pragma once

#include "support/beta.h"
#include "support/dispatch.h"
#include "support/row_dot.h"

namespace qel {

/// Whether a row has values, whose products with x it sums, or is a pattern: x alone, every
/// stored entry standing for a one.
enum class row_entries { valued, pattern };

struct row_products {
  dot_order order;
  row_entries entries = row_entries::valued;
  lead scalars = lead::first;  ///< Where alpha or beta meets a row's sum or element.
};

/// The sum of x over a row's columns.
template <sum_schedule Schedule, class T, class I>
QEL_INLINE T pattern_sum(const I* columns, index n, const T* x) {
  const auto add_vector = [&](index k, auto count, simd::vec<T> sum) QEL_LAMBDA {
    const auto fetch = [&](int lane) QEL_LAMBDA -> const T& { return x[columns[k + lane]]; };
    return sum + assemble_x<T>(fetch, count);
  };
  return lane_sum<Schedule>(n, T{}, add_vector,
                            [&](index k, T sum) QEL_LAMBDA { return sum + x[columns[k]]; });
}

/// The bits of a masked vector and its `fold_row`, for a row that does not fill the vector. Scalars
/// are quicker there: -0 stands for an empty lane, and the compiler drops it from the sums. With
/// p(k) = lane k + lane k + 4 this adds (p1 + p2) + (p0 + p3): the sums of `fold_row`, whose last
/// addition takes its operands the other way round, which changes no sum but which NaN passes on.
template <int Size, class I>
QEL_INLINE double short_dot(sparse_row<double, I> row, const double* x) {
  const auto lane = [&](int k)
                        QEL_LAMBDA { return k < Size ? row.values[k] * x[row.columns[k]] : -0.0; };
  const auto pair = [&](int k) QEL_LAMBDA { return lane(k) + lane(k + 4); };
  return (pair(1) + pair(2)) + (pair(0) + pair(3)) + 0.0;
}

/// Whether a row shorter than a vector would go into the lanes in one masked step and be folded,
/// so that `short_dot` gives its bits.
template <class T>
consteval bool has_short_dot(dot_order order) {
  return std::is_same_v<T, double> && short_rows_in_one_step(order.sum);
}

template <row_products Products, class T, class I>
QEL_INLINE T sum_of_row(sparse_row<T, I> row, const T* x) {
  if constexpr (Products.entries == row_entries::pattern) {
    return pattern_sum<Products.order.sum>(row.columns, row.size, x);
  } else {
    prefetch_beyond(row.values, row.columns);
    if constexpr (has_short_dot<T>(Products.order)) {
      T sum;
      const auto take = [&](auto size) QEL_LAMBDA { sum = short_dot<size()>(row, x); };
      if (dispatch_range<1, 7>(row.size, take)) return sum;
    }
    return row_dot<Products.order>(row, x);
  }
}

/// y[i] := alpha sum + beta y[i] for the rows of the range, rising, where `row_of(i)` gives row i;
/// then `after(i)`.
template <row_products Products, class T, class Rows, class After = no_visit>
QEL_INLINE void update_rows(range rows, Rows row_of, const T* x, T alpha, T beta, T* y,
                            After after = {}) {
  const row_update<T, Products.scalars> update(alpha, beta);
  for (index i = rows.begin; i < rows.end; ++i) {
    update(y[i], sum_of_row<Products>(row_of(i), x));
    after(i);
  }
}

}  // namespace qel
