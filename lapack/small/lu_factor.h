// LU factorization with partial pivoting of one small matrix, right-looking and unblocked:
//
//   for j: p = first row of largest measure in rows j.. of column j;  swap rows j, p (all columns);
//          l = a(j+1.., j) / a(j, j);  a(j+1.., k) -= l a(j, k) for every k > j, column by column
//
// A zero pivot is recorded in info and skips the swap and the scaling, and the factorization goes
// on. Square orders 2 to 5 hold the whole matrix in registers; orders 6 and 7 take the loop with
// the order fixed at compile time.
#pragma once

#include "lapack/small/forms.h"
#include "qel/core/lapack.h"
#include "simd/pinned.h"

namespace qel::lapack {

template <class T>
struct lu_factor_policy {
  /// Below a tiny pivot, complete groups of this many entries take the grouped division.
  static constexpr index group = by_type<T>(32, 16, 16, 8);
  /// Orders 2 to 4 divide the one entry below the last pivot but one, whatever its size.
  static constexpr bool last_by_quotient = !is_complex<T>;
};

template <class T>
real_t<T> safe_minimum() {
  if constexpr (is_single<T>)
    return qel_lapack_slamch("S");
  else
    return qel_lapack_dlamch("S");
}

/// x / p for the entries in complete groups under a tiny pivot: a true division (s), the refined
/// reciprocal with division fallback (d), the scaled complex division (c, z).
template <class T>
void divide_groups(T* x, index count, T p) {
  if constexpr (is_complex<T>) {
    const scaled_complex_divisor<real_t<T>> d(p);
    for (index i = 0; i < count; ++i) x[i] = x[i] / d;
  } else if constexpr (is_single<T>) {
    for (index i = 0; i < count; ++i) x[i] = x[i] / p;
  } else {
    const reciprocal_divisor<vec<T>> d{vec<T>(p)};
    sweep<T>(0, count, [&](index i, auto lanes) QEL_LAMBDA {
      simd::store(x + i, simd::load(x + i, lanes) / d, lanes);
    });
  }
}

/// The multipliers below a nonzero pivot p, in the `count` entries at x.
template <class T>
void form_multipliers(T* x, index count, T p, real_t<T> sfmin) {
  using policy = lu_factor_policy<T>;
  if (pivot_measure(p) > sfmin) {
    const T r = lu_quotient(one<T>, p);
    scale_column(x, r, 0, count);
    return;
  }
  const index grouped = count / policy::group * policy::group;
  if (grouped > 0) divide_groups(x, grouped, p);
  for (index i = grouped; i < count; ++i) x[i] = lu_quotient(x[i], p);
}

/// The `Columns` columns from c on, each less l times its entry in row `pivot`, rows begin to end:
/// `subtract_multiple` on each, with every vector of l loaded once for all of them.
template <int Columns, class T>
QEL_INLINE void subtract_multiples(const T* l, matrix_view<T> a, index pivot, index c, index begin,
                                   index end) {
  std::array<vec<T>, Columns> factor;
  QEL_UNROLL for (int t = 0; t < Columns; ++t) factor[t] = simd::broadcast(a(pivot, c + t));
  T* const y = a.column(c);
  sweep<T>(begin, end, [&](index i, auto lanes) QEL_LAMBDA {
    const vec<T> entries = simd::pinned(simd::load(l + i, lanes));
    QEL_UNROLL for (int t = 0; t < Columns; ++t) {
      T* const to = y + t * a.ld + i;
      const vec<T> old = simd::load(to, lanes);
      if constexpr (is_complex<T>)
        simd::store(to, old - mul_led<lead::first>(entries, factor[t]), lanes);
      else
        simd::store(to, fnma(entries, factor[t], old), lanes);
    }
  });
}

/// Order = 0: any m x n; otherwise m = n = Order.
template <int Order, class T>
index lu_factor(index m, index n, matrix_view<T> a, index* ipiv) {
  if constexpr (Order > 0) m = n = Order;
  const real_t<T> sfmin = safe_minimum<T>();
  index info = 0;
  const index steps = min(m, n);
  for (index j = 0; j < steps; ++j) {
    index p = j;
    real_t<T> largest = pivot_measure(a(j, j));
    // A NaN never compares larger, so it is never taken from below the diagonal.
    for (index i = j + 1; i < m; ++i) {
      const real_t<T> measure = pivot_measure(a(i, j));
      if (measure > largest) p = i, largest = measure;
    }
    ipiv[j] = p + 1;
    if (is_zero(a(p, j))) {
      if (info == 0) info = j + 1;
    } else {
      if (p != j)
        for (index k = 0; k < n; ++k) std::swap(a(j, k), a(p, k));
      form_multipliers(a.column(j) + j + 1, m - j - 1, a(j, j), sfmin);
    }
    if (j + 1 < m) {
      constexpr int together = 4;
      index k = j + 1;
      for (; k + together <= n; k += together)
        subtract_multiples<together>(a.column(j), a, j, k, j + 1, m);
      for (; k < n; ++k)
        subtract_multiple<lead::first>(a.column(j), a(j, k), a.column(k), j + 1, m);
    }
  }
  return info;
}

/// Orders 2 to 5: the steps of `lu_factor` on the whole matrix, loaded at the start and stored at
/// the end, with every row and column a constant, so that the matrix stays in registers (order 5
/// spills some entries, complex ones most) and no load waits for a masked store. From order 6 on
/// the spills outweigh what the registers save.
template <int Order, class T>
index lu_factor_in_registers(matrix_view<T> a, index* ipiv) {
  const real_t<T> sfmin = safe_minimum<T>();
  T c[Order][Order];  // c[k][i] is a(i, k).
  QEL_UNROLL for (int k = 0; k < Order; ++k) QEL_UNROLL for (int i = 0; i < Order; ++i) c[k][i] =
      a(i, k);
  index info = 0;
  QEL_UNROLL for (int j = 0; j < Order; ++j) {
    int p = j;
    real_t<T> largest = pivot_measure(c[j][j]);
    QEL_UNROLL for (int i = j + 1; i < Order; ++i) {
      const real_t<T> measure = pivot_measure(c[j][i]);
      if (measure > largest) p = i, largest = measure;
    }
    ipiv[j] = p + 1;
    // A row below is taken only for a larger measure, so a zero pivot is never interchanged.
    QEL_UNROLL for (int i = j + 1; i < Order; ++i) if (p == i)
        QEL_UNROLL for (int k = 0; k < Order; ++k) std::swap(c[k][j], c[k][i]);
    const T u = c[j][j];
    if (is_zero(u)) {
      if (info == 0) info = j + 1;
    } else if (lu_factor_policy<T>::last_by_quotient && Order <= 4 && j == Order - 2) {
      c[j][j + 1] = lu_quotient(c[j][j + 1], u);
    } else if (pivot_measure(u) > sfmin) {
      const T r = lu_quotient(one<T>, u);
      QEL_UNROLL for (int i = j + 1; i < Order; ++i) c[j][i] = mul(c[j][i], r);
    } else {
      QEL_UNROLL for (int i = j + 1; i < Order; ++i) c[j][i] = lu_quotient(c[j][i], u);
    }
    QEL_UNROLL for (int k = j + 1; k < Order; ++k) QEL_UNROLL for (int i = j + 1; i < Order; ++i) {
      if constexpr (is_complex<T>)
        c[k][i] = c[k][i] - mul(c[j][i], c[k][j]);
      else
        c[k][i] = fnma(c[j][i], c[k][j], c[k][i]);
    }
  }
  QEL_UNROLL for (int k = 0; k < Order; ++k) QEL_UNROLL for (int i = 0; i < Order; ++i) a(i, k) =
      c[k][i];
  return info;
}

template <class T>
void getrf_small(index m, index n, T* a, index lda, index* ipiv, index* info) {
  constexpr int largest_in_registers = 5, largest_order = 7;
  if (m == n && n == 1) {
    ipiv[0] = 1;
    *info = is_zero(a[0]);
  } else if (m == n && n >= 2 && n <= largest_in_registers) {
    dispatch_range<2, largest_in_registers>(n, [&](auto order) {
      *info = lu_factor_in_registers<order.value>(matrix_view<T>{a, lda}, ipiv);
    });
  } else if (m == n && n > largest_in_registers && n <= largest_order) {
    dispatch_range<largest_in_registers + 1, largest_order>(n, [&](auto order) {
      *info = lu_factor<order.value>(n, n, matrix_view<T>{a, lda}, ipiv);
    });
  } else {
    *info = lu_factor<0>(m, n, matrix_view<T>{a, lda}, ipiv);
  }
}

// Without interchanges every multiplier is a quotient, and no safe minimum is asked for:
//
//          multipliers                                              update of b by l u
//   s      groups of 32 times the approximate 1 / p; the rest by    fma(-l, u, b)
//          mantissa quotients
//   d      groups of 16 by the refined reciprocal; the rest by      fma(-l, u, b)
//          mantissa quotients
//   c, z   Smith's division with mantissa quotients                  re: b.re - l.re u.re + l.im
//   u.im
//                                                                    im: b.im - l.im u.re - l.re
//                                                                    u.im each a chain of two fused
//                                                                    steps

template <class T>
struct unpivoted_factor_policy {
  static constexpr index group = by_type<T>(32, 16, 0, 0);
};

/// Smith's x / p with mantissa quotients.
template <class R>
QEL_INLINE complex<R> smith_mantissa_divide(complex<R> x, complex<R> p) {
  if (std::abs(p.re) >= std::abs(p.im)) {
    const R t = scaled_mantissa_divide(p.im, p.re);
    const mantissa_divisor<R> d(fma(p.im, t, p.re));
    return {fma(x.im, t, x.re) / d, fnma(x.re, t, x.im) / d};
  }
  const R t = scaled_mantissa_divide(p.re, p.im);
  const mantissa_divisor<R> d(fma(p.re, t, p.im));
  return {fma(x.re, t, x.im) / d, fms(x.im, t, x.re) / d};
}

template <class T>
void form_unpivoted_multipliers(T* x, index count, T p, bool unrolled) {
  if constexpr (is_complex<T>) {
    for (index i = 0; i < count; ++i) x[i] = smith_mantissa_divide(x[i], p);
  } else {
    constexpr index group = unpivoted_factor_policy<T>::group;
    const index grouped = unrolled ? 0 : count / group * group;
    if (grouped > 0) {
      if constexpr (is_single<T>) {
        const estimated_reciprocal<T> r(p);
        for (index i = 0; i < grouped; ++i) x[i] = r.lost ? x[i] / p : x[i] * r.value;
      } else {
        divide_groups(x, grouped, p);
      }
    }
    const mantissa_divisor<T> d(p);
    for (index i = grouped; i < count; ++i) x[i] = x[i] / d;
  }
}

/// y -= l u down a column, u fixed, with the fused chains of the complex members.
template <class T>
QEL_INLINE void subtract_unpivoted(const T* l, T u, T* y, index begin, index end) {
  if constexpr (is_complex<T>) {
    for (index i = begin; i < end; ++i) {
      const T b = y[i], m = l[i];
      y[i] = {fma(m.im, u.im, fnma(m.re, u.re, b.re)), fnma(m.re, u.im, fnma(m.im, u.re, b.im))};
    }
  } else {
    subtract_multiple<lead::first>(l, u, y, begin, end);
  }
}

/// Order = 0: any m x n; otherwise m = n = Order. info is written only for a zero pivot.
template <int Order, class T>
void lu_factor_unpivoted(index m, index n, matrix_view<T> a, index* info) {
  if constexpr (Order > 0) m = n = Order;
  const index steps = min(m, n);
  for (index j = 0; j < steps; ++j) {
    const bool zero = is_zero(a(j, j));
    if (zero) {
      // The unrolled orders store 1 for a zero first pivot without looking.
      if (*info == 0 || (Order > 0 && j == 0)) *info = j + 1;
      if (Order == 2) continue;  // Order 2 leaves its unscaled column out of the update too.
    } else {
      form_unpivoted_multipliers(a.column(j) + j + 1, m - j - 1, a(j, j), Order > 0);
    }
    if (j + 1 < m)
      for (index k = j + 1; k < n; ++k)
        subtract_unpivoted(a.column(j), a(j, k), a.column(k), j + 1, m);
  }
}

template <class T>
void getrfnp_small(index m, index n, T* a, index lda, index* info) {
  constexpr int largest_order = 5;
  if (m == n && n == 1)
    *info = is_zero(a[0]);
  else if (m == n && n >= 2 && n <= largest_order)
    dispatch_range<2, largest_order>(n, [&](auto order) {
      lu_factor_unpivoted<order.value>(n, n, matrix_view<T>{a, lda}, info);
    });
  else
    lu_factor_unpivoted<0>(m, n, matrix_view<T>{a, lda}, info);
}

}  // namespace qel::lapack
