// Level-2 and rank-2k helpers on the band of nb columns that a blocked symmetric (Hermitian)
// reduction works on: the last nb columns of an upper triangle, processed from the right, or the
// first nb of a lower one, from the left. Only the stored triangle of those columns is touched,
// and x and y are contiguous whatever their increments say.
//
// The dot product of a column's run off the diagonal has a fixed order: two accumulators of one
// vector take the full blocks of two vectors, the rest goes into the first under a mask (double
// complex: into a third, scalar accumulator), and the lanes are folded by the type's tree.
// Complex products are led by the first factor as written below; conj flips a sign bit.
#pragma once

#include "lapack/small/transposed_sums.h"

namespace qel::lapack {

/// The band columns, in the order in which they are processed, and the rows of each.
struct band {
  bool upper;
  index n, width;

  index column(index step) const { return upper ? n - 1 - step : step; }
  /// The run off the diagonal: rows [begin, end).
  index run_begin(index j) const { return upper ? 0 : j + 1; }
  index run_end(index j) const { return upper ? j : n; }
};

inline band band_of(const char* uplo, index n, index width) {
  return {*uplo == 'U' || *uplo == 'u', n, min(width, n)};
}

/// sum x(k) conj(a(k)) (real: a(k) x(k)) over k < m.
template <class T>
T band_dot(const T* a, const T* x, index m) {
  using V = vec<T>;
  constexpr index lanes = V::lanes;
  const auto accumulate = [&](V sum, index k, auto kept) QEL_LAMBDA {
    const V u = simd::load(a + k, kept), v = simd::load(x + k, kept);
    if constexpr (is_complex<T>)
      return select(kept, sum + mul(v, conj(u)), sum);
    else
      return simd::fma_where(kept, u, v, sum);
  };
  V p{}, q{};
  const index blocks = m / (2 * lanes) * (2 * lanes);
  for (index k = 0; k < blocks; k += 2 * lanes) {
    p = accumulate(p, k, simd::whole{});
    q = accumulate(q, k + lanes, simd::whole{});
  }
  if constexpr (std::is_same_v<T, cdouble>) {
    T rest{};
    for (index k = blocks; k < m; ++k) rest = rest + mul(x[k], conj(a[k]));
    return lane_tree<T>(p + q) + rest;
  } else {
    for (index k = blocks; k < m; k += lanes)
      p = accumulate(p, k, simd::first<T>(min(m - k, lanes)));
    return lane_tree<T>(p + q);
  }
}

/// y := beta y + alpha H x over the band; the imaginary parts of the diagonal are not read.
template <class T>
void band_symv(const band& b, T alpha, matrix_view<const T> a, const T* x, T beta, T* y) {
  if (b.n <= 0 || b.width <= 0) return;
  if (!(beta == one<T>)) {
    if (beta == T{})
      for (index i = 0; i < b.n; ++i) y[i] = T{};
    else
      scale_column(y, beta, 0, b.n);
  }
  constexpr bool single_complex = std::is_same_v<T, cfloat>;
  // Single complex lets alpha lead its products, the others let it follow.
  const auto times_alpha = [&](T v) { return single_complex ? mul(alpha, v) : mul(v, alpha); };
  const auto add_diagonal = [&](T t, real_t<T> d, T to) -> T {
    if constexpr (is_complex<T>)
      return {fma(t.re, d, to.re), fma(t.im, d, to.im)};
    else
      return fma(t, d, to);
  };
  for (index step = 0; step < b.width; ++step) {
    const index j = b.column(step), begin = b.run_begin(j), end = b.run_end(j);
    const T t = times_alpha(x[j]);
    const real_t<T> d = real_part(a(j, j));
    if (!b.upper) y[j] = add_diagonal(t, d, y[j]);
    // y(k) + A(k, j) t, written as y(k) - A(k, j) (-t), which has the same bits.
    subtract_multiple<lead::first>(a.column(j), negated(t), y, begin, end);
    const T s = band_dot(a.column(j) + begin, x + begin, end - begin);
    if constexpr (is_complex<T>) {
      const T h = times_alpha(s) + y[j];
      y[j] = b.upper ? add_diagonal(t, d, h) : h;
    } else {
      y[j] = b.upper ? fma(t, d, fma(alpha, s, y[j])) : fma(s, alpha, y[j]);
    }
  }
}

/// A := A + alpha x y^H + conj(alpha) y x^H on the band, the diagonal included; the diagonal's
/// imaginary parts end as +0.
template <class T>
void band_syr2(const band& b, T alpha, const T* x, const T* y, matrix_view<T> a) {
  if (b.n <= 0 || b.width <= 0) return;
  constexpr bool single_complex = std::is_same_v<T, cfloat>;
  for (index step = 0; step < b.width; ++step) {
    const index j = b.column(step), begin = b.upper ? 0 : j, end = b.upper ? j + 1 : b.n;
    T* column = a.column(j);
    if constexpr (is_complex<T>) {
      const T t1 = single_complex ? mul(alpha, conj(y[j])) : mul(conj(y[j]), alpha);
      const T t2 = single_complex ? mul(conj(alpha), conj(x[j])) : mul(conj(x[j]), conj(alpha));
      for (index i = begin; i < end; ++i) column[i] = (column[i] + mul(x[i], t1)) + mul(y[i], t2);
      column[j].im = 0;
    } else {
      const T t1 = alpha * y[j], t2 = alpha * x[j];
      for (index i = begin; i < end; ++i) column[i] = fma(t2, y[i], fma(t1, x[i], column[i]));
    }
  }
}

/// C := C - A B^H - B A^H on the band, for n x k matrices A and B; the diagonal's imaginary parts
/// take the update too.
template <class T>
void band_syr2k(const band& b, index k, matrix_view<const T> a, matrix_view<const T> bm,
                matrix_view<T> c) {
  if (b.n <= 0 || k <= 0 || b.width <= 0) return;
  for (index step = 0; step < b.width; ++step) {
    const index j = b.column(step), begin = b.upper ? 0 : j, end = b.upper ? j + 1 : b.n;
    T* column = c.column(j);
    for (index l = 0; l < k; ++l) {
      const T bj = conj(bm(j, l)), aj = conj(a(j, l));
      for (index i = begin; i < end; ++i) {
        if constexpr (is_complex<T>)
          column[i] = (column[i] - mul(a(i, l), bj)) - mul(bm(i, l), aj);
        else
          column[i] = fnma(aj, bm(i, l), fnma(bj, a(i, l), column[i]));
      }
    }
  }
}

}  // namespace qel::lapack
