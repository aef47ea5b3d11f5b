// One symmetric Gauss-Seidel step on plain CSR arrays, for a matrix without optimisation data:
// x0 = alpha x, x1 = (D + L)^-1 (b - U x0), x = (D + U)^-1 (b - L x1), and on request y = A x.
//
// One strict triangle is stored and used; the other is its plain transpose. Every sum is taken in
// storage order, rows ascending, so that a column named twice in a row counts twice.
#pragma once

#include "qel/sparse/types.h"
#include "sparse/symgs/arithmetic.h"
#include "support/buffer.h"

namespace qel::sparse {

template <class T, class I>
struct plain_csr {
  index n, base;
  const T* values;
  const I *starts, *ends, *columns;
  bool lower;  ///< Which triangle is stored.

  /// f(j, v) for the entries of row i in the stored triangle, in storage order.
  template <class F>
  QEL_INLINE void for_stored(index i, F f) const {
    for (index k = index{starts[i]} - base, end = index{ends[i]} - base; k < end; ++k) {
      const index j = index{columns[k]} - base;
      if (lower ? j < i : j > i) f(j, values[k]);
    }
  }
};

template <class T>
QEL_INLINE T sweep_quotient(T a, T d) {
  return wide_quotient(a, d);
}

/// x = b - products, in vectors with a masked tail.
template <class T>
void residual(index n, const T* b, const T* products, T* x) {
  constexpr index lanes = simd::vec<T>::lanes;
  index i = 0;
  for (; i + lanes <= n; i += lanes)
    simd::store(x + i, simd::load(b + i) - simd::load(products + i));
  if (i < n) {
    const auto tail = simd::first<T>(n - i);
    simd::store(x + i, simd::load(b + i, tail) - simd::load(products + i, tail), tail);
  }
}

template <class T, class I>
qel_sparse_status symmetric_gauss_seidel(index n, const T* values, const I* starts, const I* ends,
                                         const I* columns, T alpha, const T* b, T* x, T* y,
                                         const qel_sparse_structure_descr* descr) {
  // The two work arrays, asked for in this order.
  constexpr std::int32_t alignment = 128;
  const heap_buffer<T> product_work(n, alignment), diagonal_work(n, alignment);
  if (!product_work || !diagonal_work) return QEL_SPARSE_NO_MEMORY;
  if (n <= 0) return QEL_SPARSE_SUCCESS;
  const plain_csr<T, I> a{
      n, index{starts[0]}, values, starts, ends, columns, descr->fill_mode == QEL_SPARSE_LOWER};
  T* const products = product_work.data();
  T* const diagonal = diagonal_work.data();

  // The last diagonal entry of a row counts.
  for (index i = 0; i < n; ++i) {
    bool found = false;
    for (index k = index{starts[i]} - a.base, end = index{ends[i]} - a.base; k < end; ++k) {
      if (index{columns[k]} - a.base == i) {
        diagonal[i] = values[k];
        found = true;
      }
    }
    x[i] = scale_start(alpha, x[i]);
    products[i] = T{};
    if (!found) return QEL_SPARSE_INVALID_VALUE;
  }

  // products = U x0.
  for (index i = 0; i < n; ++i) {
    if (a.lower)
      a.for_stored(i, [&](index j, T v) { products[j] = step<across>(products[j], v, x[i]); });
    else
      a.for_stored(i, [&](index j, T v) { products[i] = step<along>(products[i], v, x[j]); });
  }
  residual(n, b, products, x);

  // Forward.
  for (index i = 0; i < n; ++i) {
    if (a.lower) {
      T s = x[i];
      a.for_stored(i, [&](index j, T v) { s = step<less_along>(s, v, x[j]); });
      x[i] = sweep_quotient(s, diagonal[i]);
    } else {
      x[i] = sweep_quotient(x[i], diagonal[i]);
      a.for_stored(i, [&](index j, T v) { x[j] = step<less_across>(x[j], v, x[i]); });
    }
  }

  // products = L x1.
  for (index i = 0; i < n; ++i) products[i] = T{};
  for (index i = 0; i < n; ++i) {
    if (a.lower)
      a.for_stored(i, [&](index j, T v) { products[i] = step<along>(products[i], v, x[j]); });
    else
      a.for_stored(i, [&](index j, T v) { products[j] = step<across>(products[j], v, x[i]); });
  }
  residual(n, b, products, x);

  // Backward.
  for (index i = n - 1; i >= 0; --i) {
    if (a.lower) {
      x[i] = sweep_quotient(x[i], diagonal[i]);
      a.for_stored(i, [&](index j, T v) { x[j] = step<less_across>(x[j], v, x[i]); });
    } else {
      T s = x[i];
      a.for_stored(i, [&](index j, T v) { s = step<less_along>(s, v, x[j]); });
      x[i] = sweep_quotient(s, diagonal[i]);
    }
  }

  if (y) {
    for (index i = 0; i < n; ++i) y[i] = T{};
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
