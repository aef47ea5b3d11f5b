// B := alpha A + beta B on the upper or the lower trapezoid of an m x n matrix, with B in full
// storage or packed column after column. Neither factor is tested: beta = 0 still reads B.
//   real:     fma(beta, b, alpha a), the product alpha a rounded first
//   complex:  (b beta) + (a alpha), each product led by the matrix entry
#pragma once

#include "lapack/small/forms.h"
#include "qel/core/services.h"

namespace qel::lapack {

enum class trapezoid { upper, lower, none };

inline trapezoid trapezoid_of(const char* uplo) {
  if (qel_serv_lsame(uplo, "U", 1, 1)) return trapezoid::upper;
  if (qel_serv_lsame(uplo, "L", 1, 1)) return trapezoid::lower;
  return trapezoid::none;
}

template <class T>
QEL_INLINE void combine_column(const T* a, T* b, index begin, index end, T alpha, T beta) {
  const vec<T> va = simd::broadcast(alpha), vb = simd::broadcast(beta);
  sweep<T>(begin, end, [&](index i, auto lanes) QEL_LAMBDA {
    const vec<T> x = simd::load(a + i, lanes), y = simd::load(b + i, lanes);
    if constexpr (is_complex<T>)
      simd::store(b + i, mul(y, vb) + mul(x, va), lanes);
    else
      simd::store(b + i, fma(vb, y, va * x), lanes);
  });
}

/// `Packed`: B holds the trapezoid's columns one after another, without gaps, from b.
template <bool Packed, class T>
void combine_trapezoid(trapezoid part, index m, index n, matrix_view<const T> a, T alpha, T* b,
                       index ldb, T beta) {
  if (part == trapezoid::none || n < 1 || m < 1) return;
  T* next = b;
  for (index j = 0; j < n; ++j) {
    const index first = part == trapezoid::upper ? 0 : j;
    const index last = part == trapezoid::upper ? min(j + 1, m) : m;
    if (first >= last) continue;
    T* column = Packed ? next : b + first + j * ldb;
    combine_column(a.column(j) + first, column, 0, last - first, alpha, beta);
    next += last - first;
  }
}

}  // namespace qel::lapack
