// Updates of a vector, element by element. Each is one formula for numbers and vectors alike, so
// that every path gives the same bits.
#pragma once

#include <cstring>
#include <type_traits>

#include "blas/level1/vectors.h"

namespace qel::blas {

/// y_i := formula(x_i, y_i), in rising order; a formula of x_i alone leaves y unread, so y may hold
/// anything before. Contiguous stores fall on 64-byte boundaries. There is no prefetch: on two
/// plain streams it only gets in the way of the processor's own.
template <class T, class Formula>
QEL_INLINE void update_elements(index n, strided<const T> x, strided<T> y, Formula formula) {
  constexpr bool reads_y = !std::is_invocable_v<Formula, T>;
  if (x.contiguous() && y.contiguous())
    return sweep_aligned<4>(y.data, n, [=](index i, auto lanes) QEL_LAMBDA {
      T* const out = y.data + i;
      const auto u = simd::load(x.data + i, lanes);
      if constexpr (reads_y)
        simd::store(out, formula(u, simd::load(out, lanes)), lanes);
      else
        simd::store(out, formula(u), lanes);
    });
  for (index i = 0; i < n; ++i) {
    if constexpr (reads_y)
      y[i] = formula(x[i], y[i]);
    else
      y[i] = formula(x[i]);
  }
}

/// y += alpha x, whatever alpha is.
template <class T>
void add_multiple(index n, T alpha, strided<const T> x, strided<T> y) {
  update_elements(n, x, y,
                  [=]<class V>(V u, V v) QEL_LAMBDA { return mul_add(spread<V>(alpha), u, v); });
}

/// Of the four types, only double multiplies by an alpha of zero.
template <class T>
void axpy(index n, T alpha, strided<const T> x, strided<T> y) {
  if (alpha != T{} || std::is_same_v<T, double>) add_multiple(n, alpha, x, y);
}

template <class T>
void axpby(index n, T alpha, strided<const T> x, T beta, strided<T> y) {
  if (n <= 0 || (alpha == T{} && beta == one<T>)) return;
  if (beta == T{})
    update_elements(n, x, y, [=]<class V>(V u) QEL_LAMBDA { return mul(spread<V>(alpha), u); });
  else
    update_elements(n, x, y, [=]<class V>(V u, V v) QEL_LAMBDA {
      return mul_add(spread<V>(alpha), u, mul(spread<V>(beta), v));
    });
}

/// x_i := formula(x_i), in rising order.
template <class T, class Formula>
QEL_INLINE void transform_elements(index n, strided<T> x, Formula formula) {
  if (!x.contiguous()) {
    for (index i = 0; i < n; ++i) x[i] = formula(x[i]);
    return;
  }
  sweep_aligned<4>(x.data, n, [=](index i, auto lanes) QEL_LAMBDA {
    simd::store(x.data + i, formula(simd::load(x.data + i, lanes)), lanes);
  });
}

template <class T>
void scal(index n, T alpha, strided<T> x) {
  transform_elements(n, x, [=]<class V>(V u) QEL_LAMBDA { return mul(spread<V>(alpha), u); });
}

template <class R>
void scal(index n, R alpha, strided<complex<R>> x) {
  if (x.contiguous()) return scal(2 * n, alpha, strided<R>{parts_of(x.data)});
  for (index i = 0; i < n; ++i) x[i] = alpha * x[i];
}

template <class T>
void copy(index n, strided<const T> x, strided<T> y) {
  constexpr index block_move_bytes = 15'000;
  if (x.contiguous() && y.contiguous() && n > block_move_bytes / index{sizeof(T)})
    std::memmove(y.data, x.data, n * sizeof(T));
  else
    update_elements(n, x, y, [](auto u) QEL_LAMBDA { return u; });
}

/// Calls `transform(x_i, y_i)`, which changes both, in rising order: on vectors if both increments
/// are 1, and on numbers otherwise.
template <class T, class Transform>
QEL_INLINE void transform_pairs(index n, strided<T> x, strided<T> y, Transform transform) {
  if (x.contiguous() && y.contiguous())
    return sweep_aligned<4>(y.data, n, [=](index i, auto lanes) QEL_LAMBDA {
      vec<T> u = simd::load(x.data + i, lanes), v = simd::load(y.data + i, lanes);
      transform(u, v);
      simd::store(y.data + i, v, lanes);
      simd::store(x.data + i, u, lanes);
    });
  for (index i = 0; i < n; ++i) {
    T u = x[i], v = y[i];
    transform(u, v);
    y[i] = v, x[i] = u;
  }
}

template <class T>
void swap(index n, strided<T> x, strided<T> y) {
  if (n > 0 && x.step == -1 && y.step == -1) x = {&x[n - 1]}, y = {&y[n - 1]};  // The same pairs.
  transform_pairs(n, x, y, [](auto& u, auto& v) QEL_LAMBDA { std::swap(u, v); });
}

}  // namespace qel::blas
