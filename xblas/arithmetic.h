// The two arithmetics in which rows are summed, one row in each lane. Both offer the same steps on
// a `value` (an operand, widened and with its parts split) and a `sum`.
#pragma once

#include "xblas/double_double.h"

namespace qel::xblas {

/// V for real data of type T, a pair of V for complex data.
template <class T, class V>
using shaped_like = std::conditional_t<is_complex<T>, complex<V>, V>;

/// Sums of the real type `Real`, with real products fused into them.
template <class T, class Real>
struct plain_arithmetic {
  using real = Real;
  using value = shaped_like<T, simd::vec<Real>>;
  using sum = value;

  QEL_INLINE static auto product(auto u, auto v) { return mul(u, v); }
  QEL_INLINE static auto add_product(auto s, auto u, auto v) { return qel::add_product(u, v, s); }
  /// u v + s, which differs from s + u v only in the other arithmetic.
  QEL_INLINE static sum product_plus(value u, value v, sum s) { return add_product(s, u, v); }
  QEL_INLINE static sum scale(sum s, value alpha) { return mul(s, alpha); }
  QEL_INLINE static sum scale_plus(sum s, value alpha, sum t) { return add_product(t, s, alpha); }
  QEL_INLINE static value round(sum s) { return s; }
};

/// Double-double sums of exact products.
template <class T>
struct extra_arithmetic {
  using real = double;
  using value = shaped_like<T, doubles>;
  using sum = shaped_like<T, double_double>;

  QEL_INLINE static double_double product(doubles u, doubles v) {
    return is_single<T> ? double_double{u * v, {}} : dd_two_prod(u, v);
  }
  QEL_INLINE static complex<double_double> product(complex<doubles> u, complex<doubles> v) {
    return is_single<T> ? c_two_prod(u, v) : z_two_prod(u, v);
  }
  QEL_INLINE static auto add_product(auto s, auto u, auto v) { return s + product(u, v); }
  static sum product_plus(value u, value v, sum s) { return product(u, v) + s; }
  static sum scale(sum s, value alpha) {
    if constexpr (is_complex<T>)
      return zdd_mul_z(s, alpha);
    else
      return dd_mul_d(s, alpha);
  }
  static sum scale_plus(sum s, value alpha, sum t) { return scale(s, alpha) + t; }
  QEL_INLINE static value round(sum s) {
    if constexpr (is_complex<T>)
      return {s.re.head, s.im.head};
    else
      return s.head;
  }
};

}  // namespace qel::xblas
