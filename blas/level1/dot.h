// Dot products. Which element joins which partial sum depends on n and the increments alone, never
// on an address, and so do the last bits.
#pragma once

#include "blas/level1/vectors.h"

namespace qel::blas {

/// The sum of contiguous real terms, in four vectors and then over their lanes.
template <class R, class Step>
QEL_INLINE R contiguous_sum(index n, Step step) {
  partial_sums<R, 4> sum;
  sum.take_blocks(n, step);
  sum.template take_blocks<2>(n, step);
  sum.take_rest(n, step);
  return is_single<R> ? fold<8, 4, 1, 2>(sum.merge()) : fold_halves(sum.merge());
}

/// A vector of R from elements that may be narrower.
template <class R, class T, class Mask>
QEL_INLINE vec<R> load_as(const T* x, Mask lanes) {
  if constexpr (std::is_same_v<R, T>)
    return simd::load(x, lanes);
  else if constexpr (std::is_same_v<Mask, whole>)
    return load_as<R>(x, simd::first<R>(lanes_of<R>));
  else
    return simd::widen<0>(simd::load(x, simd::mask<T>::of(lanes.bits)));
}

template <class R, class T>
[[gnu::noinline]] R strided_real_dot(index n, strided<const T> x, strided<const T> y) {
  std::array<R, 4> sums{};
  index i = 0;
  const auto take = [&](int count) QEL_LAMBDA {
    QEL_UNROLL for (int k = 0; k < count; ++k, ++i) sums[k] = fma(R{x[i]}, R{y[i]}, sums[k]);
  };
  while (i + 4 <= n) take(4);
  if (i + 2 <= n) take(2);
  if (i < n) take(1);
  return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

/// The sum of x_i y_i, formed in the type R.
template <class R, class T>
QEL_INLINE R real_dot(index n, strided<const T> x, strided<const T> y) {
  if (!x.contiguous() || !y.contiguous()) return strided_real_dot<R>(n, x, y);
  return contiguous_sum<R>(n, [=](vec<R> sum, index i, auto lanes) QEL_LAMBDA {
    return fma(load_as<R>(x.data + i, lanes), load_as<R>(y.data + i, lanes), sum);
  });
}

/// The four real products of each pair of elements are summed apart, and meet only at the end.
template <bool Conjugate, class R>
complex<R> contiguous_complex_dot(index n, const complex<R>* x, const complex<R>* y) {
  using T = complex<R>;
  using products = complex<vec<T>>;  // re holds (xr yr, xi yi), and im holds (xi yr, xr yi).
  const auto step = [=](products sum, index i, auto lanes) QEL_LAMBDA {
    const vec<T> u = simd::load(x + i, lanes), v = simd::load(y + i, lanes);
    return products{fma(u, v, sum.re), fma(swap_parts(u), v, sum.im)};
  };
  partial_sums<T, 4, products> sum;
  sum.take_blocks(n, step);
  if constexpr (Conjugate && !is_single<R>) {
    // Here the last two elements and the last one have their products rounded first.
    sum.template take_blocks<1>(n, step);
    for (const index count : {2, 1})
      if (n & count) {
        sum.sums[0] += step({}, sum.next, simd::first<T>(count));
        sum.next += count;
      }
  } else {
    sum.take_rest(n, step);
  }

  const products total = sum.merge();
  const T opposed = fold_crosswise(Conjugate ? total.im : total.re);
  const R alike = fold_crosswise(simd::as<R>(Conjugate ? total.re : total.im));
  return Conjugate ? T{alike, opposed.im - opposed.re} : T{opposed.re - opposed.im, alike};
}

template <bool Conjugate, class R>
complex<R> strided_complex_dot(index n, strided<const complex<R>> x, strided<const complex<R>> y) {
  const auto step = [=](complex<vec<R>> sum, index i, auto lanes) QEL_LAMBDA {
    return sum +
           mul(conj_if<Conjugate>(load_split(x.from(i), lanes)), load_split(y.from(i), lanes));
  };
  partial_sums<R, 1, complex<vec<R>>> sum;
  sum.take_blocks(n, step);
  if constexpr (is_single<R>) sum.take_rest(n, step);
  complex<R> rest{};
  for (index i = sum.next; i < n; ++i) rest += mul(conj_if<Conjugate>(x[i]), y[i]);
  return complex<R>{fold_crosswise(sum.sums[0].re), fold_crosswise(sum.sums[0].im)} + rest;
}

/// The sum of x_i y_i, or of conj(x_i) y_i.
template <bool Conjugate = false, class T>
QEL_INLINE T dot(index n, strided<const T> x, strided<const T> y) {
  if (n <= 0) return {};
  if constexpr (!is_complex<T>)
    return real_dot<T>(n, x, y);
  else if (x.contiguous() && y.contiguous())
    return contiguous_complex_dot<Conjugate>(n, x.data, y.data);
  else
    return strided_complex_dot<Conjugate>(n, x, y);
}

}  // namespace qel::blas
