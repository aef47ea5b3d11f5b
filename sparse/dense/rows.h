// Sparse products into dense arrays, a row (or a row's outer product) at a time.
//
// Every product is added to its element of C at once, in the stored order of the entries, so that
// repeated columns all count and the result does not depend on how a row is cut into steps. A
// product is the entry's value times the factor (the entry leads, see `mul`).
#pragma once

#include <algorithm>

#include "arith/complex.h"
#include "support/csr.h"
#include "support/dense_slice.h"
#include "support/sweep.h"

namespace qel::sparse {

/// A dense array with leading dimension ld, stored by rows or by columns.
template <class T>
dense_slice<T> dense_array(T* data, index ld, bool by_rows, index width = 0) {
  return by_rows ? dense_slice<T>{data, ld, 1, width} : dense_slice<T>{data, 1, ld, width};
}

/// out[column - base] += value times factor for the row's entries, one after the other.
template <class T, class I>
QEL_INLINE void scatter_products(sparse_row<T, I> row, T factor, index base, strided<T> out) {
  for (index p = 0; p < row.size; ++p) {
    T& element = out[index(row.columns[p]) - base];
    element = add_product(row.values[p], factor, element);
  }
}

template <class T>
bool is_zero(T x) {
  if constexpr (is_complex<T>)
    return x.re == 0 && x.im == 0;
  else
    return x == 0;
}

/// line[t] = beta line[t] for t < count; a zero beta clears without reading.
template <class T>
void scale_line(strided<T> line, index count, T beta) {
  if (is_zero(beta)) {
    for (index t = 0; t < count; ++t) line[t] = T{};
  } else if (line.contiguous()) {
    const auto factor = simd::broadcast(beta);
    sweep<T, 2>(0, count, [&](index t, auto lanes) QEL_LAMBDA {
      simd::store(line.data + t, mul(factor, simd::load(line.data + t, lanes)), lanes);
    });
  } else {
    for (index t = 0; t < count; ++t) line[t] = mul(beta, line[t]);
  }
}

/// C(i, :) = A(i, :) B over the n columns, for A's row `a_row` whose columns less `a_base` number
/// the rows of B. The row is cleared first, also when A's row is empty.
template <class T, class I>
void product_row_into_dense(index i, sparse_row<T, I> a_row, index a_base, csr_view<T, I> b,
                            index n, dense_slice<T> c) {
  const strided<T> out = c.row(i);
  for (index j = 0; j < n; ++j) out[j] = T{};
  for (index t = 0; t < a_row.size; ++t)
    scatter_products(b.row(index(a_row.columns[t]) - a_base), a_row.values[t], b.origin, out);
}

/// Whether a kernel scales the entries of X by alpha, or alpha is 1 and never read.
enum class alpha_use { one, scaled };

template <alpha_use Alpha, class T>
QEL_INLINE T times_alpha(T x, T alpha) {
  return Alpha == alpha_use::scaled ? mul(x, alpha) : x;
}

/// Rows r in `rows` of C = beta C + alpha X Y on the upper triangle, Y the transpose of X as
/// compressed rows with ascending columns. cursor[k] counts the leading entries of Y's row k that
/// lie left of the current row; it grows by one for every entry of X visited. A zero beta clears.
template <alpha_use Alpha, class T, class I>
void rank_k_rows_into_dense(range rows, index n, csr_view<T, I> x, csr_view<T, I> y, I* cursor,
                            T alpha, T beta, dense_slice<T> c) {
  for (index r = rows.begin; r < rows.end; ++r) {
    const strided<T> out = c.row(r);
    if (r < n) scale_line(out.from(r), n - r, beta);
    const sparse_row<T, I> entries = x.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const index k = index(entries.columns[p]) - x.origin;
      const T factor = times_alpha<Alpha>(entries.values[p], alpha);
      const sparse_row<T, I> line = y.row(k);
      const index skipped = cursor[k]++;
      scatter_products(line.from(std::min(skipped, line.size)), factor, y.origin, out);
    }
  }
}

/// C = beta C on the whole upper triangle, and then + alpha X(r, :)^T X(r, :) for the rows in
/// `rows`, to both triangles. A zero beta clears.
template <alpha_use Alpha, class T, class I>
void outer_rows_into_dense(range rows, index n, csr_view<T, I> x, T alpha, T beta,
                           dense_slice<T> c) {
  // The contiguous way through the triangle: rows i of one stored by rows, columns j of one stored
  // by columns; both cover i <= j.
  const bool by_rows = c.column_step == 1;
  for (index t = 0; t < n; ++t) {
    if (by_rows)
      scale_line(c.row(t).from(t), n - t, beta);
    else
      scale_line(strided<T>{c.data + t * c.column_step, 1}, t + 1, beta);
  }
  for (index r = rows.begin; r < rows.end; ++r) {
    const sparse_row<T, I> entries = x.row(r);
    for (index p = 0; p < entries.size; ++p) {
      const T factor = times_alpha<Alpha>(entries.values[p], alpha);
      scatter_products(entries, factor, x.origin, c.row(index(entries.columns[p]) - x.origin));
    }
  }
}

}  // namespace qel::sparse
