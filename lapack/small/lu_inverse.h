// inv(A) in place from A = P L U:
//
//   inv(U) column by column from the left:  u_jj := 1 / u_jj;  x := inv(U)(0..j, 0..j) x;  x *=
//   -u_jj inv(A) P = inv(U) inv(L) column by column from the right, the column of L moved aside
//   first the columns swapped back, in reverse order of the pivots
//
// Every order takes the same body, so orders 1 to 6, which keep the column of L on the stack, give
// the bits of the loops, which keep it in work[1 .. n-1].
#pragma once

#include "lapack/small/forms.h"

namespace qel::lapack {

constexpr index largest_unrolled_inverse = 6;

/// Whether the factors come with row interchanges. The two inversions differ in their arithmetic:
///
///                 with interchanges                     without
///   1 / u         true division (complex: Smith's)      mantissa quotients (complex: Smith's)
///   x + t w       x + (t w), the product rounded         one fused chain per part (real: fma)
///
/// and single complex adds the two products of an imaginary part in the other order when it
/// applies the columns of L.
enum class pivoting { rows, none };

/// Smith's 1 / z with mantissa quotients, for the inversion without interchanges.
template <class R>
QEL_INLINE complex<R> smith_mantissa_reciprocal(complex<R> z) {
  if (std::abs(z.re) >= std::abs(z.im)) {
    const R e = scaled_mantissa_divide(z.im, z.re);
    const mantissa_divisor<R> d(fma(z.im, e, z.re));
    return {R(1) / d, -e / d};
  }
  const R e = scaled_mantissa_divide(z.re, z.im);
  const mantissa_divisor<R> d(fma(z.re, e, z.im));
  return {e / d, R(-1) / d};
}

template <pivoting Pivoting, class T>
QEL_INLINE T inverse_reciprocal(T u) {
  if constexpr (Pivoting == pivoting::rows)
    return true_reciprocal(u);
  else if constexpr (is_complex<T>)
    return smith_mantissa_reciprocal(u);
  else
    return scaled_mantissa_divide(T(1), u);
}

/// y += t x over the rows [0, end) of a column: `Swapped` makes x lead in the fused chains.
template <pivoting Pivoting, bool Swapped = false, class T>
QEL_INLINE void accumulate_multiple(T t, const T* x, T* y, index end) {
  if constexpr (Pivoting == pivoting::rows || !is_complex<T>) {
    add_multiple(t, x, y, 0, end);
  } else {
    const vec<T> factor = simd::broadcast(t);
    sweep<T>(0, end, [&](index i, auto lanes) QEL_LAMBDA {
      const vec<T> entries = simd::load(x + i, lanes), old = simd::load(y + i, lanes);
      simd::store(y + i, Swapped ? mul_add(entries, factor, old) : mul_add(factor, entries, old),
                  lanes);
    });
  }
}

/// Returns info: 0, or the 1-based position of the first zero on the diagonal of U, in which case
/// nothing has been written. ipiv is read only with interchanges.
template <pivoting Pivoting, class T>
index lu_invert(index n, matrix_view<T> a, const index* ipiv, T* column_of_l) {
  for (index i = 0; i < n; ++i)
    if (is_zero(a(i, i))) return i + 1;

  for (index j = 0; j < n; ++j) {
    T* x = a.column(j);
    x[j] = inverse_reciprocal<Pivoting>(x[j]);
    const T s = negated(x[j]);
    for (index k = 0; k < j; ++k) {
      const T t = x[k];
      accumulate_multiple<Pivoting>(t, a.column(k), x, k);
      x[k] = mul(x[k], a(k, k));
    }
    scale_column(x, s, 0, j);
  }
  constexpr bool swapped = Pivoting == pivoting::none && std::is_same_v<T, cfloat>;
  for (index j = n - 2; j >= 0; --j) {
    T* x = a.column(j);
    for (index i = j + 1; i < n; ++i) column_of_l[i] = x[i], x[i] = T{};
    for (index k = j + 1; k < n; ++k)
      accumulate_multiple<Pivoting, swapped>(negated(column_of_l[k]), a.column(k), x, n);
  }
  if constexpr (Pivoting == pivoting::rows)
    for (index j = n - 2; j >= 0; --j) {
      const index p = ipiv[j] - 1;
      if (p != j)
        for (index i = 0; i < n; ++i) std::swap(a(i, j), a(i, p));
    }
  return 0;
}

/// The inversion with its workspace query; ipiv is null without interchanges.
template <pivoting Pivoting, class T>
void getri_small(index n, T* a, index lda, const index* ipiv, T* work, index lwork, index* info) {
  constexpr index query = -1;
  if (lwork == query) {
    work[0] = from_real<T>(real_t<T>(max<index>(1, n)));
    return;
  }
  if (n <= 0) {
    if (n < 0) *info = 0;
    work[0] = one<T>;
    return;
  }
  T on_stack[largest_unrolled_inverse];
  *info = lu_invert<Pivoting>(n, matrix_view<T>{a, lda}, ipiv,
                              n <= largest_unrolled_inverse ? on_stack : work);
  work[0] = from_real<T>(real_t<T>(n));
}

}  // namespace qel::lapack
