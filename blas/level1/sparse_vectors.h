// Operations between the stored values x of a sparse vector and their places in a full vector y.
// Places may repeat: whatever writes to y does so in the order of the values.
#pragma once

#include "blas/level1/vectors.h"

namespace qel::blas {

/// Offsets from indices that count from 1.
struct one_based {
  const index* indices;

  index operator[](index i) const { return indices[i] - 1; }
  /// Those of [first, first + 8) that m selects, as a vector.
  QEL_INLINE simd::vec<index> vector(index first, simd::mask<index> m) const {
    return simd::load(indices + first, m) - simd::vec<index>(1);
  }
  one_based from(index i) const { return {indices + i}; }
};

template <class T>
void axpyi(index count, T alpha, const T* x, one_based places, T* y) {
  if (alpha == T{}) return;
  // Groups round their products before they add them. Single precision has no groups.
  index i = 0;
  if constexpr (!std::is_same_v<T, float>)
    for (; i + lanes_of<T> <= count; i += lanes_of<T>)
      simd::scatter_add(y, places.from(i), mul(simd::load(x + i), simd::broadcast(alpha)));
  for (; i < count; ++i) {
    T& sum = y[places[i]];
    sum = is_single<T> ? add_product(alpha, x[i], sum) : add_product(x[i], alpha, sum);
  }
}

template <class R>
R doti(index count, const R* x, one_based places, const R* y) {
  const auto step = [=](vec<R> sum, index i, auto lanes) QEL_LAMBDA {
    return fma(simd::load(x + i, lanes), simd::gather(y, places.from(i), lanes), sum);
  };
  partial_sums<R, 2> sum;
  sum.take_blocks(count, step);
  if (is_single<R>) sum.merge();
  sum.take_rest(count, step);
  return fold_crosswise(sum.merge());
}

template <bool Conjugate, class T>
T complex_doti(index count, const T* x, one_based places, const T* y) {
  const auto term = [](auto u, auto v)
                        QEL_LAMBDA { return Conjugate ? mul(v, conj(u)) : mul(u, v); };
  const auto step = [=](vec<T> sum, index i, auto lanes) QEL_LAMBDA {
    return sum + term(simd::load(x + i, lanes), simd::gather(y, places.from(i), lanes));
  };
  partial_sums<T, 2> sum;
  sum.take_blocks(count, step);
  if constexpr (is_single<T> && Conjugate) sum.take_rest(count, step);
  T rest{};
  for (index i = sum.next; i < count; ++i)
    rest += is_single<T> ? mul(y[places[i]], x[i]) : term(x[i], y[places[i]]);
  return fold_halves(sum.merge()) + rest;
}

template <class T>
void gthr(index count, const T* y, T* x, one_based places) {
  sweep<T>(0, count, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(x + i, simd::gather(y, places.from(i), lanes), lanes);
  });
}

template <class T>
void gthrz(index count, T* y, T* x, one_based places) {
  for (index i = 0; i < count; ++i) x[i] = std::exchange(y[places[i]], T{});
}

template <class T>
void sctr(index count, const T* x, one_based places, T* y) {
  sweep<T>(0, count, [=](index i, auto lanes) QEL_LAMBDA {
    simd::scatter(y, places.from(i), simd::load(x + i, lanes), lanes);
  });
}

template <class R>
void roti(index count, R* x, one_based places, R* y, R c, R s) {
  if (c == 1 && s == 0) return;
  for (index i = 0; i < count; ++i) {
    const R u = x[i], v = y[places[i]];
    x[i] = fma(c, u, s * v);
    y[places[i]] = fnma(s, u, c * v);
  }
}

}  // namespace qel::blas
