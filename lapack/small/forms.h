// The arithmetic in which the four members of the small LU drivers differ, one row per type.
//
//                 s                      d                      c                      z
// pivot measure   |x|                    |x|                    |re| + |im|            |re| + |im|
// 1 / pivot       mantissa quotient      mantissa quotient      through double         80-bit
// x / pivot       mantissa quotient      mantissa quotient      through double         80-bit
// tiny pivot      true division, by 32   refined reciprocal, 16 scaled complex, 16     scaled
// complex, 8 last multiplier of orders 2 to 4 always a quotient (s, d); by the threshold (c, z)
//
// A complex product of a matrix entry with another value leads with the entry that the driver
// names first; `mul` rounds the products of the leading factor's imaginary part on their own.
#pragma once

#include <array>
#include <cmath>

#include "arith/lead.h"
#include "arith/quotient.h"
#include "arith/smith.h"
#include "arith/wide_quotient.h"
#include "support/dispatch.h"
#include "support/sweep.h"
#include "support/view.h"

namespace qel::lapack {

using simd::vec;

/// op(A): A, its transpose, or its conjugate transpose.
enum class operation { none, transpose, conjugate };

template <operation Op, class T>
QEL_INLINE T op(T u) {
  return conj_if<Op == operation::conjugate>(u);
}

template <class T>
QEL_INLINE real_t<T> pivot_measure(T x) {
  if constexpr (is_complex<T>)
    return std::abs(x.re) + std::abs(x.im);
  else
    return std::abs(x);
}

/// Exactly zero: both parts, of either sign. A NaN is not zero.
template <class T>
QEL_INLINE bool is_zero(T x) {
  if constexpr (is_complex<T>)
    return x.re == 0 && x.im == 0;
  else
    return x == 0;
}

/// x / u where a driver divides one value by a diagonal entry: the mantissa quotient for real
/// types, through double for single complex, in the 80-bit format for double complex.
template <class T>
QEL_INLINE T lu_quotient(T x, T u) {
  if constexpr (is_complex<T>)
    return wide_quotient(x, u);
  else
    return scaled_mantissa_divide(x, u);
}

/// A diagonal entry with what the division by it needs, formed once.
template <class T>
class lu_divisor {
 public:
  QEL_INLINE explicit lu_divisor(T u) : u_(u), real_(real_part(u)) {}
  friend QEL_INLINE T operator/(T x, const lu_divisor& d) {
    if constexpr (is_complex<T>)
      return wide_quotient(x, d.u_);
    else
      return x / d.real_;
  }

 private:
  T u_;
  mantissa_divisor<real_t<T>> real_;
};

/// The true reciprocal of the inversions: a division for real types, Smith's for complex ones.
template <class T>
QEL_INLINE T true_reciprocal(T u) {
  if constexpr (is_complex<T>)
    return smith_reciprocal(u);
  else
    return T(1) / u;
}

template <class T>
QEL_INLINE T negated(T x) {
  if constexpr (is_complex<T>)
    return {-x.re, -x.im};
  else
    return -x;
}

// Column operations over the rows [begin, end) of contiguous columns, a vector at a time. They
// give each element the bits of the scalar form.

/// y -= l u for every element l of a column and one value u; `Lead` says which factor leads.
template <lead Lead, class T>
QEL_INLINE void subtract_multiple(const T* l, T u, T* y, index begin, index end) {
  const vec<T> factor = simd::broadcast(u);
  sweep<T>(begin, end, [&](index i, auto lanes) QEL_LAMBDA {
    const vec<T> entries = simd::load(l + i, lanes), old = simd::load(y + i, lanes);
    if constexpr (is_complex<T>)
      simd::store(y + i, old - mul_led<Lead>(entries, factor), lanes);
    else
      simd::store(y + i, fnma(entries, factor, old), lanes);
  });
}

/// y += t x for every element x of a column, t leading.
template <class T>
QEL_INLINE void add_multiple(T t, const T* x, T* y, index begin, index end) {
  const vec<T> factor = simd::broadcast(t);
  sweep<T>(begin, end, [&](index i, auto lanes) QEL_LAMBDA {
    const vec<T> entries = simd::load(x + i, lanes), old = simd::load(y + i, lanes);
    simd::store(y + i, add_product(factor, entries, old), lanes);
  });
}

/// x := x r for every element, x leading: one rounding per part of each product.
template <class T>
QEL_INLINE void scale_column(T* x, T r, index begin, index end) {
  const vec<T> factor = simd::broadcast(r);
  sweep<T>(begin, end, [&](index i, auto lanes) QEL_LAMBDA {
    simd::store(x + i, mul(simd::load(x + i, lanes), factor), lanes);
  });
}

}  // namespace qel::lapack
