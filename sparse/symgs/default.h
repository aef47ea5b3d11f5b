// One symmetric Gauss-Seidel step on plain CSR arrays, for a matrix without optimisation data:
// x0 = alpha x, x1 = (D + L)^-1 (b - U x0), x = (D + U)^-1 (b - L x1), and on request y = A x.
//
// One strict triangle is stored and used; the other is its plain transpose. Every sum is taken in
// storage order, rows ascending, so that a column named twice in a row counts twice.
#pragma once

#include "qel/sparse/types.h"
#include "sparse/symgs/loops.h"
#include "support/buffer.h"

namespace qel::sparse {

template <class T, class I>
struct plain_csr {
  index n, base;
  const T* values;
  const I *starts, *ends, *columns;
  bool lower;  ///< Which triangle is stored.

  index begin(index i) const { return index{starts[i]} - base; }
  index end(index i) const { return index{ends[i]} - base; }

  /// f(j, v) for the entries of row i in the stored triangle, in storage order, four a step.
  template <class F>
  QEL_INLINE void for_stored(index i, F f) const {
    const auto entry = [&](index k) QEL_LAMBDA {
      const index j = index{columns[k]} - base;
      if (lower ? j < i : j > i) f(j, values[k]);
    };
    index k = begin(i);
    const index last = end(i);
    for (; k + 4 <= last; k += 4) {
      entry(k);
      entry(k + 1);
      entry(k + 2);
      entry(k + 3);
    }
    for (; k < last; ++k) entry(k);
  }

  /// products[j] = products[j] + v x[i] for the entries of row i in the stored triangle.
  QEL_INLINE void scatter(index i, const T* x, T* products) const {
    scatter_row<scatter_form<T, I>>(values, columns, begin(i), end(i), base, i, lower, x[i],
                                    products);
  }
};

template <class T>
QEL_INLINE T sweep_quotient(T a, T d) {
  return wide_quotient(a, d);
}

/// acc + the sum of v x[j] over row i's stored entries, fused in storage order. The running sum
/// stays in a register: x and the sum's home may be any arrays, and a store of the sum after each
/// entry would make the compiler read x afresh and chain the row through memory.
template <class T, class I>
QEL_INLINE T row_sum(const plain_csr<T, I>& a, index i, const T* x, T acc) {
  a.for_stored(i, [&](index j, T v) QEL_LAMBDA { acc = step<along>(acc, v, x[j]); });
  return acc;
}

/// x[i] = xi, then x[j] = x[j] - v xi over row i's stored entries. No stored column is i, so xi
/// is read from a register rather than from x after each update.
template <class T, class I>
QEL_INLINE void spread_row(const plain_csr<T, I>& a, index i, T xi, T* x) {
  x[i] = xi;
  a.for_stored(i, [&](index j, T v) QEL_LAMBDA { x[j] = step<less_across>(x[j], v, xi); });
}

template <class T, class I>
qel_sparse_status symmetric_gauss_seidel(index n, const T* values, const I* starts, const I* ends,
                                         const I* columns, T alpha, const T* b, T* x, T* y,
                                         const qel_sparse_structure_descr* descr) {
  // The two work arrays, asked for in this order and released in the same order, the product's
  // first (it is declared last). An empty matrix asks for zero bytes each.
  constexpr std::int32_t alignment = 128;
  heap_buffer<T> diagonal_work;
  const auto product_work = heap_buffer<T>::exactly(n, alignment);
  diagonal_work = heap_buffer<T>::exactly(n, alignment);
  if (!product_work || !diagonal_work) return QEL_SPARSE_NO_MEMORY;
  if (n <= 0) return QEL_SPARSE_SUCCESS;
  const plain_csr<T, I> a{
      n, index{starts[0]}, values, starts, ends, columns, descr->fill_mode == QEL_SPARSE_LOWER};
  T* const products = product_work.data();
  T* const diagonal = diagonal_work.data();

  // The last diagonal entry of a row counts.
  for (index i = 0; i < n; ++i) {
    const index k = last_in_column(values, columns, a.begin(i), a.end(i), I(i + a.base));
    if (k >= 0) diagonal[i] = values[k];
    x[i] = scale_start(alpha, x[i]);
    products[i] = T{};
    if (k < 0) return QEL_SPARSE_INVALID_VALUE;
  }

  // products = U x0.
  for (index i = 0; i < n; ++i) {
    if (a.lower)
      a.scatter(i, x, products);
    else
      products[i] = row_sum(a, i, x, products[i]);
  }
  residual(n, b, products, x);

  // Forward.
  for (index i = 0; i < n; ++i) {
    if (a.lower) {
      T s = x[i];
      a.for_stored(i, [&](index j, T v) { s = step<less_along>(s, v, x[j]); });
      x[i] = sweep_quotient(s, diagonal[i]);
    } else {
      spread_row(a, i, sweep_quotient(x[i], diagonal[i]), x);
    }
  }

  // products = L x1.
  clear(n, products);
  for (index i = 0; i < n; ++i) {
    if (a.lower)
      products[i] = row_sum(a, i, x, products[i]);
    else
      a.scatter(i, x, products);
  }
  residual(n, b, products, x);

  // Backward.
  for (index i = n - 1; i >= 0; --i) {
    if (a.lower) {
      spread_row(a, i, sweep_quotient(x[i], diagonal[i]), x);
    } else {
      T s = x[i];
      a.for_stored(i, [&](index j, T v) { s = step<less_along>(s, v, x[j]); });
      x[i] = sweep_quotient(s, diagonal[i]);
    }
  }

  if (y) {
    clear(n, y);
    for (index i = 0; i < n; ++i) {
      a.for_stored(i, [&](index j, T v) {
        y[i] = step<along>(y[i], v, x[j]);
        y[j] = step<fused_across>(y[j], v, x[i]);
      });
      y[i] = step<along>(y[i], diagonal[i], x[i]);
    }
  }
  return QEL_SPARSE_SUCCESS;
}

}  // namespace qel::sparse
