// Sums of magnitudes and Euclidean norms. A norm needs no scaling, because its squares are summed
// in a format whose range holds them all: double for single data, and 80 bits for double data.
#pragma once

#include "blas/level1/dot.h"
#include "simd/x87.h"

namespace qel::blas {

template <class T>
real_t<T> asum(index n, strided<const T> x) {
  using R = real_t<T>;
  if (n <= 0) return 0;
  if (x.contiguous())
    return contiguous_sum<R>(n * vec<T>::parts, [=](vec<R> sum, index i, auto lanes) QEL_LAMBDA {
      return sum + abs(simd::load(parts_of(x.data) + i, lanes));
    });

  const auto step = [=](vec<R> sum, index i, auto lanes)
                        QEL_LAMBDA { return sum + load_magnitudes(x.from(i), lanes); };
  constexpr int count = by_type<T>(8, 8, 8, 2);
  partial_sums<R, count> sum;
  sum.take_blocks(n, step);
  if (count == 8) sum.merge();
  sum.take_rest(n, step);
  return fold_crosswise(sum.merge());
}

// Sums of contiguous squares. After the main loop the partial sums are halved again and again, and
// at each width they take that many more elements, if that many are left.

inline double sum_of_squares(index n, const float* x) {
  using V = vec<double>;
  const auto step = [=](V sum, index i, auto lanes) QEL_LAMBDA {
    const V v = load_as<double>(x + i, lanes);
    return fma(v, v, sum);
  };
  partial_sums<double, 4> four;
  four.take_blocks(n, step);
  partial_sums<double, 2> two{{four.sums[0] + four.sums[2], four.sums[1] + four.sums[3]},
                              four.next};
  two.take_blocks(n, step);

  const auto take = [&](V sum, index count) QEL_LAMBDA {
    return n & count ? step(sum, round_down(n, 2 * count), simd::first<double>(count)) : sum;
  };
  V sum = take(two.merge(), 8);
  sum = take(sum + partner<4>(sum), 4);
  sum = take(sum + partner<2>(sum), 2);
  return take(sum + partner<1>(sum), 1)[0];
}

inline simd::extended sum_of_squares(index n, const double* x) {
  const auto square = [=](index i) { return simd::extended{x[i]} * x[i]; };
  simd::extended s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  index i = 0;
  for (; i + 4 <= n; i += 4)
    s0 += square(i), s1 += square(i + 1), s2 += square(i + 2), s3 += square(i + 3);
  s0 += s2, s1 += s3;
  if (n & 2) s0 += square(i), s1 += square(i + 1);
  s0 += s1;
  return n & 1 ? s0 + square(n - 1) : s0;
}

/// A type in which the square of any R is a normal number.
template <class R>
using wider_t = std::conditional_t<is_single<R>, double, simd::extended>;

/// The norm of x[0], x[step], ..., for step >= 0.
template <class T>
real_t<T> nrm2(index n, strided<const T> x) {
  using R = real_t<T>;
  if (n <= 0) return 0;
  const auto norm = [&] {
    if (x.contiguous()) return R(sqrt(sum_of_squares(n * vec<T>::parts, parts_of(x.data))));
    wider_t<R> re_squares = 0, im_squares = 0;
    for (index i = 0; i < n; ++i) {
      const wider_t<R> re = real_part(x[i]), im = imag_part(x[i]);
      re_squares += re * re;
      if (is_complex<T>) im_squares += im * im;
    }
    return R(sqrt(re_squares + im_squares));
  };
  return is_single<R> ? norm() : simd::with_extended_precision(norm);
}

}  // namespace qel::blas
